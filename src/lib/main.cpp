// Reveri Desktop: the companion's host process.
#include "lib/app.h"
#ifdef REVERI_TEST_HOOKS
#include "test_control.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    int status = 0;
    {
        auto app = std::make_unique<reveri::Application>();
#ifdef REVERI_TEST_HOOKS
        reveri::testing::attachTestControl(*app);
#endif
        status = app->run(argc, argv);
        std::fflush(nullptr);
        // Background tasks still running are abandoned, not waited for: leave
        // without running destructors that would race them.
        app.release();
    }
    std::_Exit(status);
}
