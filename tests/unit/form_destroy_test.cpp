#include "app/GLmain.h"
#include "platform/TestSeam.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// FormDestroy gives the rendering context up before deleting it: the context is released from
// the thread first, then the form's own context is deleted, and nothing else is asked.
TEST(FormDestroy, ReleasesTheContextBeforeDeletingIt)
{
    std::vector<std::pair<std::string, const void*>> calls;
    // The window system is never asked: the context is a stand-in it never made.
    platform::testing::Hooks().ContextCall = [&calls](const std::string& Call, const void* Context) {
        calls.emplace_back(Call, Context);
        return false;
    };
    // A form made directly has no native window.
    TFormMain form;
    int standIn = 0;
    form.RenderContext = reinterpret_cast<platform::TRenderContext>(&standIn);
    ASSERT_TRUE(form.OnDestroy) << "OnDestroy is not bound";
    form.OnDestroy(&form);
    platform::testing::Hooks().ContextCall = nullptr;

    const std::vector<std::pair<std::string, const void*>> expected = {{"MakeCurrent none", nullptr},
                                                                       {"DeleteRenderContext", &standIn}};
    EXPECT_EQ(calls, expected);
}

} // namespace
