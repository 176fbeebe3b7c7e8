// Baseline: tinyobjloader parsing an OBJ file (with its material file), nothing else.
//   tinyobj_parse <input.obj>
#include <tiny_obj_loader.h>

#include <cstdio>

// Parses one OBJ file with triangulation on and prints its shape, vertex and triangle counts; a
// failed parse exits with 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <input.obj>\n", argv[0]);
    return 1;
  }
  tinyobj::ObjReaderConfig config;
  config.triangulate = true;
  tinyobj::ObjReader reader;
  if (!reader.ParseFromFile(argv[1], config)) {
    std::fprintf(stderr, "parse failed: %s\n", reader.Error().c_str());
    return 1;
  }
  size_t triangles = 0;
  // Triangulation leaves one num_face_vertices entry per triangle, so the sizes add up to the
  // triangle count.
  for (const auto& shape : reader.GetShapes()) triangles += shape.mesh.num_face_vertices.size();
  std::printf("shapes=%zu vertices=%zu triangles=%zu\n", reader.GetShapes().size(),
              reader.GetAttrib().vertices.size() / 3, triangles);
  return 0;
}
