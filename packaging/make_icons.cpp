// make-icons LOGO.png OUT_DIR NAME SIZE... : the logo scaled to each hicolor size, written as
// OUT_DIR/<S>x<S>/apps/NAME.png.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  // Five counts the program name, the three fixed arguments and at least one size.
  if (argc < 5) {
    std::fprintf(stderr, "usage: make-icons LOGO.png OUT_DIR NAME SIZE...\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!logo) {
    std::fprintf(stderr, "make-icons: %s\n", error->message);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    // atoi gives 0 for text such as "abc", which is refused here. Icons already written for
    // earlier sizes stay on disk.
    if (size <= 0) return 2;
    std::filesystem::path dir = std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(dir);
    // Width and height are both forced to `size`, so a logo that isn't square is stretched.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
    std::string file = (dir / (std::string(argv[3]) + ".png")).string();
    if (!scaled || !gdk_pixbuf_save(scaled, file.c_str(), "png", &error, nullptr)) {
      // A failed scaling returns null without setting `error`, hence the fallback text.
      std::fprintf(stderr, "make-icons: %s: %s\n", file.c_str(), error ? error->message : "scaling failed");
      return 1;
    }
    g_object_unref(scaled);
  }
  g_object_unref(logo);
  return 0;
}
