// The export folder that the upload tests send, over plain http and over https: the model
// "Дом 2" with its OBJ, its MTL and a texture in a subfolder, made fresh for each test, with no
// log and no archive of an earlier upload left. The service is the deriving fixture's to connect.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "cloud_upload.h"
#include "delivery_support.h"

class UploadExport : public ::testing::Test {
 protected:
  static inline const std::wstring kModel = L"Дом 2";
  static inline const std::string kEncodedModel = "%D0%94%D0%BE%D0%BC%202";
  // the entries of the export folder as the service lists them (sorted)
  static inline const std::string kEntries = "valid\ntextures/\ntextures/wood.png\n" +
                                             utf8(L"Дом 2.mtl") + "\n" + utf8(L"Дом 2.obj") + "\n";

  explicit UploadExport(const wchar_t* folderName) : folderName_(folderName) {}

  void SetUp() override {
    folder_ = freshFolder(folderName_);
    writeBytes(folder_ + L"\\Дом 2.obj", "o Дом\nv 0 0 0\n");
    writeBytes(folder_ + L"\\Дом 2.mtl", "newmtl wood\n");
    CreateDirectoryW((folder_ + L"\\textures").c_str(), nullptr);
    writeBytes(folder_ + L"\\textures\\wood.png", std::string(70000, 'w'));
    for (const auto& name : leftoverArchives()) DeleteFileW((tempFolder() + name).c_str());
    clearLog();
  }
  void TearDown() override {
    service_.clear();
    removeTree(folder_);
    clearLog();
  }
  bool upload(const std::wstring& url, const std::wstring& key,
              const HttpTimeouts& timeouts = kUploadTimeouts) {
    return uploadToCloud(url, key, folder_, kModel, editorUrl_, error_, timeouts);
  }

  LoopbackService service_;
  std::wstring folder_, editorUrl_, error_;

 private:
  const wchar_t* folderName_;
};
