// Build step: turns the application manifest, the capability, the application icon and
// the front end's distribution folder into the generated context compiled into Corvane.
//
// embed_context --config C --capability P --icons PNG,PNG,... --dist DIR --auth-server ORIGIN
//               --out-source FILE.cpp --out-blob FILE.bin
//
// --icons names the icon at each size it is embedded at (square PNGs, each drawn for its own
// size), taken as they are and kept smallest first.
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crypto.hpp"

namespace fs = std::filesystem;
using corvane::base64_encode;
using corvane::sha256;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "embed_context: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string csp_hash(std::string_view text) {
  auto digest = sha256(text);
  return "'sha256-" + base64_encode(digest) + "'";
}

// The text of every inline script (a <script> tag without src) of an HTML page.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  size_t at = 0;
  while ((at = html.find("<script", at)) != std::string::npos) {
    const size_t tag_end = html.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(at, tag_end - at);
    const size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos &&
        tag.find("\nsrc=") == std::string::npos) {
      scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    at = close + 9;
  }
  return scripts;
}

std::string compress(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

struct Icon {
  int size = 0;
  std::vector<unsigned char> rgba;
};

// A square PNG as RGBA rows, unscaled: each size is drawn for itself.
Icon load_icon(const fs::path& png) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!loaded) die("cannot load the icon " + png.string() + ": " + (error ? error->message : "unknown error"));
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(loaded) ? loaded : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  const int size = gdk_pixbuf_get_width(rgba);
  if (gdk_pixbuf_get_height(rgba) != size || gdk_pixbuf_get_bits_per_sample(rgba) != 8) {
    die("the icon " + png.string() + " is not a square 8-bit image");
  }
  Icon icon{size, {}};
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* data = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < size; ++y) icon.rgba.insert(icon.rgba.end(), data + y * stride, data + y * stride + size * 4);
  if (rgba != loaded) g_object_unref(rgba);
  g_object_unref(loaded);
  return icon;
}

std::vector<Icon> load_icons(const std::string& list) {
  std::vector<Icon> icons;
  for (size_t from = 0; from <= list.size();) {
    const size_t comma = std::min(list.find(',', from), list.size());
    if (comma > from) icons.push_back(load_icon(list.substr(from, comma - from)));
    from = comma + 1;
  }
  if (icons.empty()) die("--icons names no icon");
  std::sort(icons.begin(), icons.end(), [](const Icon& a, const Icon& b) { return a.size < b.size; });
  for (size_t i = 1; i < icons.size(); ++i) {
    if (icons[i].size == icons[i - 1].size) die("two icons are " + std::to_string(icons[i].size) + " px");
  }
  return icons;
}

std::string cpp_string(const std::string& text) {
  // A raw string with a delimiter that cannot occur in the text.
  std::string delimiter = "CORVANE";
  while (text.find(")" + delimiter + "\"") != std::string::npos) delimiter += "X";
  return "R\"" + delimiter + "(" + text + ")" + delimiter + "\"";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required :
       {"--config", "--capability", "--icons", "--dist", "--auth-server", "--out-source", "--out-blob"}) {
    if (!options.contains(required)) die(std::string("missing option ") + required);
  }

  std::string config = replace_all(read_file(options["--config"]), "@CORVANE_AUTH_SERVER@", options["--auth-server"]);
  (void)nlohmann::ordered_json::parse(config);  // fail the build on a malformed manifest
  const std::string capability = read_file(options["--capability"]);
  (void)nlohmann::json::parse(capability);

  const fs::path dist = options["--dist"];
  if (!fs::is_regular_file(dist / "index.html")) die("the distribution folder has no index.html: " + dist.string());
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::ofstream blob(options["--out-blob"], std::ios::binary);
  std::ostringstream assets, global_hashes, page_hashes;
  size_t offset = 0;
  for (const auto& file : files) {
    const std::string key = "/" + fs::relative(file, dist).generic_string();
    const std::string bytes = read_file(file);
    const std::string packed = compress(bytes);
    blob.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    assets << "  {" << nlohmann::json(key).dump() << ", " << offset << "u, " << packed.size() << "u, " << bytes.size()
           << "u},\n";
    offset += packed.size();
    if (key.ends_with(".js") || key.ends_with(".mjs")) global_hashes << "  \"" << csp_hash(bytes) << "\",\n";
    if (key.ends_with(".html")) {
      for (const auto& script : inline_scripts(bytes)) {
        page_hashes << "  {" << nlohmann::json(key).dump() << ", \"" << csp_hash(script) << "\"},\n";
      }
    }
  }
  blob.close();
  if (!blob) die("cannot write " + options["--out-blob"]);

  std::ostringstream icon_arrays, icon_table;
  for (const auto& icon : load_icons(options["--icons"])) {
    const std::string name = "kIcon" + std::to_string(icon.size);
    icon_arrays << "const std::uint8_t " << name << "[] = {";
    for (unsigned char byte : icon.rgba) icon_arrays << static_cast<int>(byte) << ',';
    icon_arrays << "};\n";
    icon_table << "  {" << icon.size << ", std::span<const std::uint8_t>(" << name << ", sizeof " << name << ")},\n";
  }

  const std::string blob_digest = corvane::to_lower_hex(sha256(read_file(options["--out-blob"])));
  std::ostringstream source;
  source
      << "// Generated by embed_context. Do not edit.\n"
      << "// Asset blob sha256 " << blob_digest << "\n"
      << "#include \"framework/generated_context.hpp\"\n\n"
      << "asm(\".section .rodata\\n.balign 16\\n.global corvane_asset_blob\\ncorvane_asset_blob:\\n.incbin \\\""
      << fs::absolute(options["--out-blob"]).string() << "\\\"\\n.global corvane_asset_blob_end\\n"
      << "corvane_asset_blob_end:\\n.byte 0\\n.previous\");\n"
      << "extern \"C\" const unsigned char corvane_asset_blob[];\n"
      << "extern \"C\" const unsigned char corvane_asset_blob_end[];\n\n"
      << "namespace corvane::fw {\nnamespace {\n"
      << "const char kConfig[] = " << cpp_string(config) << ";\n"
      << "const char kCapability[] = " << cpp_string(capability) << ";\n"
      << icon_arrays.str() << "const GeneratedIcon kIcons[] = {\n"
      << icon_table.str() << "};\n"
      << "const GeneratedAsset kAssets[] = {\n"
      << assets.str() << "};\n"
      << "const char* const kGlobalHashes[] = {\n"
      << global_hashes.str() << "  nullptr};\n"
      << "const GeneratedPageHash kPageHashes[] = {\n"
      << page_hashes.str() << "  {nullptr, nullptr}};\n"
      << "}  // namespace\n\n"
      << "const GeneratedContextData& generated_context_data() {\n"
      << "  static const GeneratedContextData data{\n"
      << "      std::string_view(kConfig, sizeof kConfig - 1),\n"
      << "      std::string_view(kCapability, sizeof kCapability - 1),\n"
      << "      std::span<const GeneratedIcon>(kIcons, std::size(kIcons)),\n"
      << "      std::span<const GeneratedAsset>(kAssets, std::size(kAssets)),\n"
      << "      std::span<const std::uint8_t>(corvane_asset_blob, static_cast<std::size_t>(corvane_asset_blob_end - corvane_asset_blob)),\n"
      << "      std::span<const char* const>(kGlobalHashes, std::size(kGlobalHashes) - 1),\n"
      << "      std::span<const GeneratedPageHash>(kPageHashes, std::size(kPageHashes) - 1)};\n"
      << "  return data;\n}\n\n}  // namespace corvane::fw\n";

  const std::string text = source.str();
  // Only rewrite when something changed, so the program is not relinked for nothing.
  if (!fs::exists(options["--out-source"]) || read_file(options["--out-source"]) != text) {
    std::ofstream out(options["--out-source"], std::ios::binary);
    out << text;
    if (!out) die("cannot write " + options["--out-source"]);
  }
  return 0;
}
