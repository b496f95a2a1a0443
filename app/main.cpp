#include "app/GLmain.h"

#include "platform/Forms.h"

#include <cstdlib>

int main()
{
    using namespace platform;
    // An exception that ends start-up or the loop is a failure, and the process says so.
    int exitCode = EXIT_SUCCESS;
    try {
        Application->Initialize();
        Application->CreateForm(FormMain);
        Application->Run();
    } catch (const EAbort&) {
        exitCode = EXIT_FAILURE;
    } catch (const Exception& E) {
        Application->ShowException(E);
        exitCode = EXIT_FAILURE;
    }
    Application->Finalize();
    return exitCode;
}
