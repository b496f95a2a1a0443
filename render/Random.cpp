/*
 * Reduces the next value of the star field's shared generator to its low byte.
 */
#include "render/Random.h"

#include "render/StarModel.h"

namespace render {

int RandomByte()
{
    return StarField.Random.Next() % 256;
}

} // namespace render
