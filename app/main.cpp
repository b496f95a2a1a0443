#include "app/GLmain.h"

#include "platform/Forms.h"

int main()
{
    using namespace platform;
    try {
        Application->Initialize();
        Application->CreateForm(FormMain);
        Application->Run();
    } catch (const Exception& E) {
        Application->ShowException(E);
    }
    Application->Finalize();
    return 0;
}
