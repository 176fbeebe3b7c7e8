// The HTTPS tests run as one program under Wine: the plug-in folder is this program's folder,
// the temporary folder is private to it, the stand-ins of Windows' programs sit where the
// plug-in looks for them, and the browser recorder is registered.
#include <gtest/gtest.h>
#include <windows.h>

#include "delivery_support.h"
#include "standin_install.h"

namespace {

class TlsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::wstring failed;
    ASSERT_TRUE(prepareDeliveryProgram(failed)) << "cannot place " << utf8(failed);
    // Wine's desktop process starts with the first window of the prefix: started by a child
    // whose output a test reads, it would inherit that pipe and hold it open for good
    GetDesktopWindow();
    std::string recorder = VIMO_BROWSER_RECORDER;
    ASSERT_TRUE(standins::registerBrowserRecorder(std::wstring(recorder.begin(), recorder.end())));
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TlsEnvironment);
  return RUN_ALL_TESTS();
}
