// The projects the stand-in host can export: a small room, or a large kitchen whose OBJ is well
// over 12 MiB with many objects (walls, fronts, carcasses, handles, screws...).
#pragma once
#include <string>

namespace standin {

enum class SceneKind { Small, Kitchen };

// Writes objPath, the MTL beside it (same stem) and the scene's textures into the same folder.
// False when one of the files cannot be written.
bool writeScene(SceneKind kind, const std::wstring& objPath);

// "small" or "kitchen"; false for anything else.
bool parseSceneKind(const std::wstring& text, SceneKind& kind);

}  // namespace standin
