// A host that forks while the library runs, a camera grabbing: the child
// has none of the library's threads, so its calls find no library at once
// (none waits for a thread it does not have) until it starts its own.
#include "DeviceLogicFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace DeviceLogic;

namespace {

constexpr auto kChildAllowed = std::chrono::seconds(10);

// Exit code of the child: 0 when every step gave what it should, else the
// number of the first step that did not.
int childSteps()
{
    if (RefreshCameraList(7) != DL_ERR_NOT_INITIALIZED)
        return 1;
    if (OpenCamera("Sim3D-0002") != DL_ERR_NOT_INITIALIZED)
        return 2;
    if (UnInit() != DL_ERR_NOT_INITIALIZED)
        return 3;
    if (Init() != DL_OK || OpenCamera("Sim3D-0002") != DL_OK || CloseCamera("Sim3D-0002") != DL_OK)
        return 4;
    return UnInit() == DL_OK ? 0 : 5;
}

} // namespace

TEST_F(DeviceLogicFixture, AForkedChildStartsALibraryOfItsOwn)
{
    FrameCollector frames;
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    ASSERT_EQ(RegisterFrameSink("Sim3D-0001", &frames), DL_OK);
    const UnregisterOnExit unregister([&] { UnRegisterFrameSink("Sim3D-0001", &frames); });
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    ASSERT_TRUE(waitFor([&] { return frames.count() > 0; }));
    ASSERT_EQ(RefreshCameraList(7), DL_OK);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(childSteps());
    const auto until = std::chrono::steady_clock::now() + kChildAllowed;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_NE(ended, 0) << "the child still ran 10 s after the fork";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(StopGrab("Sim3D-0001"), DL_OK);
    EXPECT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
}
