// The delivery tests run as one program under Wine: the plug-in folder is this program's
// folder, the temporary folder is private to it, and the stand-ins of tar.exe and PowerShell
// sit where the plug-in looks for Windows' own programs.
#include <gtest/gtest.h>
#include <windows.h>

#include "delivery_support.h"

namespace {

class DeliveryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::wstring failed;
    ASSERT_TRUE(prepareDeliveryProgram(failed)) << "cannot place " << utf8(failed);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new DeliveryEnvironment);
  return RUN_ALL_TESTS();
}
