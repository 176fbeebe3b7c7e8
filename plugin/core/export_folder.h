// The export folder of one project: the model name that fits it under the output root, and
// what an export may delete in it before the host's exporter writes there.
#pragma once
#include <cstddef>
#include <string>

// A host that is not long-path aware fails beyond MAX_PATH, and SHCreateDirectoryExW takes at
// most 248 characters.
inline constexpr size_t kLongestExportFolder = 247;
inline constexpr size_t kLongestObjPath = 259;

// The file the optimizer writes beside the OBJ before it replaces it.
inline constexpr wchar_t kOptimizerTemporaryName[] = L"__vimo_opt.tmp";

// modelName cut so that outputRoot + "\" + name stays within kLongestExportFolder, and the OBJ
// path (export folder + "\" + name + ".obj") and the optimizer's temporary file (export folder +
// "\" + kOptimizerTemporaryName) within kLongestObjPath; when the root is too deep for the
// temporary file but not for the OBJ, the OBJ alone decides. Whole characters only
// (never half of a surrogate pair) and no trailing dot or space; a name that would be left
// empty becomes the default model name, cut the same way. Never empty.
std::wstring fitModelName(const std::wstring& outputRoot, const std::wstring& modelName);

// True for what exports leave in an export folder: .obj and .mtl files, images (bmp, jpg, jpeg,
// png, tga, tif, tiff, dds, gif) and the optimizer's "__vimo_opt.tmp"; any case.
bool isExportLeftover(const std::wstring& fileName);

// Deletes the export leftovers lying directly in the folder. Everything else stays: other
// files, subfolders and their contents, and always projectFile, the open project's own file
// (the output root may be the project's own folder).
void clearExportFolder(const std::wstring& folder, const std::wstring& projectFile = L"");
