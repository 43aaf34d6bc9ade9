// Reads the Windows executable back and checks what the shell and the loader see: machine,
// subsystem, the "MAINICON" icon group and its icons against the ICO file, the manifest
// against its file, the version block against the project's version and the licence's
// copyright line, and that every imported DLL is one of Windows' own.
// Usage: pe_check <zegar.exe> <zegar.ico> <zegar.manifest> <version> <LICENSE>
// Prints one line per check; exit code 0 when all pass, 1 when one fails, 2 when a file is
// unreadable or malformed.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "checks.h"
#include "platform/formats/bytes.h"

namespace {

// 256 MiB. ReadFile tests the limit after each chunk of up to 64 KiB, so it gives up at most one
// chunk beyond it.
constexpr std::size_t kMaxFileBytes = 256u << 20;
// Bounds the resources collected. ReadDirectory allows four times as many directory entries,
// because the type and name levels count there too.
constexpr std::size_t kMaxResources = 4096;
constexpr std::size_t kMaxSections = 96;
constexpr std::size_t kMaxImports = 256;
constexpr std::size_t kMaxNameLength = 256;

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kSubsystemGui = 2;
constexpr std::uint32_t kIconType = 3;
constexpr std::uint32_t kGroupIconType = 14;
constexpr std::uint32_t kManifestType = 24;
constexpr std::uint32_t kVersionType = 16;
// 0x0409. It serves both as the language of a resource in Find and as the first half of the
// translation pair in CheckVersion.
constexpr std::uint32_t kEnglishUs = 1033;

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FormatError(std::string("cannot open ") + path);
  Bytes bytes;
  char buffer[65536];
  // The last read usually falls short and sets the fail state, yet gcount still tells how many
  // bytes arrived. Without the second test the tail would be lost: a 70000-byte file comes as
  // 65536 bytes and then 4464. An empty file gives an empty vector.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > kMaxFileBytes) throw FormatError(std::string(path) + " is too large");
  }
  return bytes;
}

// A reader that starts at `offset`, refusing an offset past the end.
ByteReader At(Span bytes, std::uint64_t offset, std::string_view format, const char* what) {
  // An offset equal to the size is accepted and gives an empty reader. The comparison is made in
  // 64 bits, before the offset is narrowed to size_t.
  if (offset > bytes.size())
    throw FormatError(std::string(format) + ": " + what + " at " + std::to_string(offset) +
                      " lies past the end of the file");
  return ByteReader(bytes.subspan(static_cast<std::size_t>(offset)), format);
}

// The address is relative to where the image is loaded, raw_offset to the start of the file; Data
// uses both to turn one into the other. A virtual size above the raw size means the rest is
// zero-filled in memory and has no bytes in the file.
struct Section {
  std::uint32_t address, virtual_size, raw_size, raw_offset;
};

// A number and a name never compare equal, even when the name consists of digits. Id folds names
// to upper case, so a name to look for must be written in upper case as well.
struct ResourceId {
  std::variant<std::uint32_t, std::string> value;  // number or upper-case name
  bool operator==(const ResourceId&) const = default;
};

// The data is a view into the bytes given to PeReader, not a copy, so those bytes must outlive
// each Resource and the Image that holds it.
struct Resource {
  ResourceId type, name;
  std::uint32_t language;
  Span data;
};

struct Image {
  std::uint16_t machine = 0, magic = 0, subsystem = 0, dll_characteristics = 0;
  std::vector<Resource> resources;
  std::vector<std::string> imports;
};

// Walks the headers in file order, then follows the resource and import directories through the
// section table. Use a reader for one Read: the section list and the entry counter are not reset.
// The Image it returns points into the file's bytes and not into the reader, which may be a
// temporary.
class PeReader {
 public:
  explicit PeReader(Span file) : file_(file) {}

  Image Read() {
    ByteReader dos(file_, "PE");
    if (dos.U8("DOS signature") != 'M' || dos.U8("DOS signature") != 'Z')
      dos.Fail("no MZ signature");
    ByteReader lfanew = At(file_, 0x3C, "PE", "the PE header offset");
    const std::uint32_t pe_offset = lfanew.U32LE("PE header offset");

    ByteReader pe = At(file_, pe_offset, "PE", "the PE header");
    if (pe.U32LE("PE signature") != 0x00004550) pe.Fail("no PE signature");
    Image image;
    image.machine = pe.U16LE("machine");
    const std::uint16_t section_count = pe.U16LE("section count");
    pe.Take(12, "symbol table fields");
    const std::uint16_t optional_size = pe.U16LE("optional header size");
    pe.U16LE("characteristics");
    if (section_count > kMaxSections)
      pe.Fail(std::to_string(section_count) + " sections, more than " +
              std::to_string(kMaxSections));

    // Taking the whole header by its declared size leaves pe at the section table, however much of
    // the optional header is read below.
    ByteReader optional(pe.Take(optional_size, "optional header"), "PE optional header");
    image.magic = optional.U16LE("magic");
    if (image.magic != kPe32Magic && image.magic != kPe32PlusMagic)
      optional.Fail("unknown magic " + std::to_string(image.magic));
    // With the two magic bytes this reaches offset 68, where both PE32 and PE32+ keep the
    // subsystem: the wider image base of PE32+ takes the place of a field that only PE32 has.
    optional.Take(66, "fields before the subsystem");
    image.subsystem = optional.U16LE("subsystem");
    image.dll_characteristics = optional.U16LE("DLL characteristics");
    // The stack and heap sizes are 32 bits each in PE32, 64 in PE32+.
    optional.Take(image.magic == kPe32Magic ? 20 : 36, "fields before the directory count");
    const std::uint32_t directory_count = optional.U32LE("directory count");
    std::uint32_t import_rva = 0, resource_rva = 0, resource_size = 0;
    // Entry 1 is the import directory and entry 2 the resource directory. A shorter table leaves
    // their addresses at 0, which is treated below as having no such directory. A count above 16
    // is cut off there.
    for (std::uint32_t i = 0; i < directory_count && i < 16; ++i) {
      const std::uint32_t rva = optional.U32LE("directory address");
      const std::uint32_t size = optional.U32LE("directory size");
      if (i == 1) import_rva = rva;
      if (i == 2) {
        resource_rva = rva;
        resource_size = size;
      }
    }

    // A section header is 40 bytes: the 8-byte name, four 32-bit fields and 16 bytes that are not
    // needed here.
    for (std::uint16_t i = 0; i < section_count; ++i) {
      pe.Take(8, "section name");
      Section s{};
      s.virtual_size = pe.U32LE("section size");
      s.address = pe.U32LE("section address");
      s.raw_size = pe.U32LE("section raw size");
      s.raw_offset = pe.U32LE("section raw offset");
      pe.Take(16, "section fields");
      sections_.push_back(s);
    }

    // The sections must be complete by now, since Data and From search them. ReadDirectory in turn
    // needs resources_, because offsets inside the tree count from the start of the resource
    // directory.
    if (resource_rva != 0) {
      resources_ = Data(resource_rva, resource_size, "resource directory");
      ReadDirectory(0, 0, {}, {}, image.resources);
    }
    if (import_rva != 0) ReadImports(import_rva, image.imports);
    return image;
  }

 private:
  // The bytes at `rva`, `size` long, within one section's data in the file.
  Span Data(std::uint64_t rva, std::uint64_t size, const char* what) const {
    for (const Section& s : sections_) {
      // The larger of the two sizes decides which section owns the address, so one in the
      // zero-filled part is still attributed to its section and then refused by the raw size test.
      // With virtual size 0x2000 and raw size 0x1800, an address 0x1900 into the section ends as
      // "runs past its section's data".
      if (rva < s.address || rva - s.address >= std::max(s.virtual_size, s.raw_size)) continue;
      const std::uint64_t into = rva - s.address;
      if (into + size > s.raw_size)
        throw FormatError("PE: " + std::string(what) + " runs past its section's data");
      // The address and size come from 32-bit fields, so 64-bit sums cannot wrap round and slip
      // under the limits.
      const std::uint64_t offset = std::uint64_t{s.raw_offset} + into;
      if (offset + size > file_.size())
        throw FormatError("PE: " + std::string(what) + " runs past the end of the file");
      return file_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }
    throw FormatError("PE: " + std::string(what) + " at address " + std::to_string(rva) +
                      " lies in no section");
  }

  // The rest of the section from `rva` on, for reading a name of unknown length.
  Span From(std::uint64_t rva, const char* what) const {
    // Only the raw size counts here, as a name can be read only where the file has bytes. The size
    // handed to Data ends exactly at the end of the raw data.
    for (const Section& s : sections_)
      if (rva >= s.address && rva - s.address < s.raw_size)
        return Data(rva, s.raw_size - (rva - s.address), what);
    throw FormatError("PE: " + std::string(what) + " lies in no section");
  }

  ResourceId Id(std::uint32_t field) const {
    // The top bit tells a name from a number. 0x80000120 means a name stored 0x120 bytes into the
    // resource directory, while 3 is simply the number 3.
    if ((field & 0x80000000u) == 0) return {field};
    ByteReader in = At(resources_, field & 0x7FFFFFFFu, "PE resources", "a resource name");
    const std::uint16_t length = in.U16LE("resource name length");
    if (length > kMaxNameLength) in.Fail("resource name longer than 256 characters");
    std::string name;
    // The name is counted, not null-terminated. Each UTF-16 unit gives one character, and those
    // outside ASCII become a question mark.
    for (std::uint16_t i = 0; i < length; ++i) {
      const std::uint16_t c = in.U16LE("resource name");
      name += c < 128 ? static_cast<char>(std::toupper(c)) : '?';
    }
    return {name};
  }

  // Three levels: type, name, language; then a data entry.
  void ReadDirectory(std::uint32_t offset, int level, ResourceId type, ResourceId name,
                     std::vector<Resource>& out) const {
    // The offset counts from the start of the resource directory, unlike the address in a data
    // entry, which Data resolves through the sections.
    ByteReader in = At(resources_, offset, "PE resources", "a resource directory");
    in.Take(12, "resource directory header");
    const std::uint32_t count =
        std::uint32_t{in.U16LE("named entry count")} + in.U16LE("numbered entry count");
    for (std::uint32_t i = 0; i < count; ++i) {
      // Entries, not only data, are bounded: directories may share subdirectories.
      if (++entries_seen_ > 4 * kMaxResources) in.Fail("more than 16384 resource entries");
      const std::uint32_t id_field = in.U32LE("resource entry name");
      const std::uint32_t target = in.U32LE("resource entry offset");
      const bool directory = (target & 0x80000000u) != 0;
      // Levels 0 and 1 must lead to directories and level 2 to data. This also ends the recursion
      // when a directory points back to itself or to a parent, as no directory is followed from
      // level 2.
      if (directory != (level < 2))
        in.Fail(directory ? "a resource directory below the language level"
                          : "resource data above the language level");
      const ResourceId id = Id(id_field);
      // The entry's id becomes the type at level 0 and the name at level 1, and is passed down
      // unchanged from there. At level 2 it is the language.
      if (directory) {
        ReadDirectory(target & 0x7FFFFFFFu, level + 1, level == 0 ? id : type,
                      level == 1 ? id : name, out);
        continue;
      }
      ByteReader entry = At(resources_, target, "PE resources", "a resource data entry");
      const std::uint32_t rva = entry.U32LE("resource data address");
      const std::uint32_t size = entry.U32LE("resource data size");
      const auto* number = std::get_if<std::uint32_t>(&id.value);
      if (number == nullptr) in.Fail("a language given by name");
      if (out.size() >= kMaxResources) in.Fail("more than 4096 resources");
      out.push_back({type, name, *number, Data(rva, size, "resource data")});
    }
  }

  // Collects DLL names in lower case, as CheckImports expects them. The list ends at the first
  // descriptor whose name address is 0; the size given in the data directory plays no part.
  void ReadImports(std::uint32_t rva, std::vector<std::string>& out) const {
    ByteReader in(From(rva, "import directory"), "PE imports");
    for (;;) {
      // A descriptor has 20 bytes: these 12, the name address and the address table. All are
      // consumed before the end test, so the reader stays on a descriptor boundary.
      in.Take(12, "import descriptor");
      const std::uint32_t name_rva = in.U32LE("import name address");
      in.U32LE("import address table");
      if (name_rva == 0) return;
      if (out.size() >= kMaxImports) in.Fail("more than 256 imported DLLs");
      ByteReader name(From(name_rva, "import name"), "PE import name");
      std::string text;
      for (char c; (c = static_cast<char>(name.U8("import name"))) != '\0';) {
        // Tested after the terminator check, so a name of exactly 256 characters passes and the
        // 257th character fails.
        if (text.size() >= kMaxNameLength) name.Fail("import name longer than 256 characters");
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      out.push_back(text);
    }
  }

  Span file_;
  Span resources_;
  std::vector<Section> sections_;
  // Mutable because the const, recursive ReadDirectory counts into it. One total for the whole
  // tree stops shared subdirectories from multiplying the work.
  mutable std::size_t entries_seen_ = 0;
};

// Width and height stay as the raw bytes, where 0 stands for 256. The icon group in the executable
// uses the same coding, so CheckIconGroup can compare them directly. The data is a view into the
// ICO file.
struct IcoEntry {
  std::uint8_t width, height;
  std::uint16_t bit_count;
  Span data;
};

std::vector<IcoEntry> ReadIcoDirectory(Span ico) {
  ByteReader in(ico, "ICO");
  if (in.U16LE("reserved field") != 0 || in.U16LE("type") != 1) in.Fail("not an icon file");
  const std::uint16_t count = in.U16LE("image count");
  std::vector<IcoEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    IcoEntry e{};
    e.width = in.U8("width");
    e.height = in.U8("height");
    in.Take(4, "colour count, reserved and planes");
    e.bit_count = in.U16LE("bit count");
    const std::uint32_t size = in.U32LE("image size");
    const std::uint32_t offset = in.U32LE("image offset");
    // The image offset counts from the start of the ICO file, so a separate reader fetches the
    // image while in stays in the directory.
    e.data = At(ico, offset, "ICO", "an image").Take(size, "image");
    entries.push_back(e);
  }
  return entries;
}

// Gives the first resource that matches on all three levels, or null. The pointer leads into the
// image's resource vector and is valid as long as that is unchanged.
const Resource* Find(const Image& image, std::uint32_t type, const ResourceId& name,
                     std::uint32_t language) {
  for (const Resource& r : image.resources)
    if (r.type == ResourceId{type} && r.name == name && r.language == language) return &r;
  return nullptr;
}

// Counts over all names and languages, so an extra resource that Find would never be asked for
// still shows up.
std::size_t CountOfType(const Image& image, std::uint32_t type) {
  return static_cast<std::size_t>(
      std::count_if(image.resources.begin(), image.resources.end(),
                    [&](const Resource& r) { return r.type == ResourceId{type}; }));
}

void CheckIconGroup(const Image& image, const std::vector<IcoEntry>& ico) {
  const Resource* group = Find(image, kGroupIconType, {std::string("MAINICON")}, kEnglishUs);
  Check(group != nullptr, "an icon group MAINICON under language 1033");
  if (group == nullptr) return;
  ByteReader in(group->data, "icon group");
  const bool header_ok = in.U16LE("reserved field") == 0 && in.U16LE("type") == 1;
  const std::uint16_t count = in.U16LE("member count");
  Check(
      header_ok && count == 6 && count == ico.size(),
      "the group has six members, as the ICO file has images (" + std::to_string(ico.size()) + ")",
      std::to_string(count) + " members");
  // Stops at the shorter of the two lists, so a wrong member count is reported by the check above
  // without indexing past the ICO entries.
  for (std::uint16_t i = 0; i < count && i < ico.size(); ++i) {
    const std::uint8_t width = in.U8("width");
    const std::uint8_t height = in.U8("height");
    in.Take(4, "colour count, reserved and planes");
    const std::uint16_t bit_count = in.U16LE("bit count");
    const std::uint32_t size = in.U32LE("image size");
    // In an ICO file this place holds a 32-bit offset; in a group it is the 16-bit number of a
    // separate icon resource, so a member takes 14 bytes instead of 16.
    const std::uint16_t id = in.U16LE("icon number");
    const IcoEntry& e = ico[i];
    const std::string which = "member " + std::to_string(i + 1);
    const Resource* icon = Find(image, kIconType, {std::uint32_t{id}}, kEnglishUs);
    Check(id == i + 1 && width == e.width && height == e.height && bit_count == e.bit_count &&
              size == e.data.size(),
          which + " is icon " + std::to_string(i + 1) + " with the ICO's size and depth",
          "icon " + std::to_string(id) + ", " + std::to_string(width) + " x " +
              std::to_string(height) + ", " + std::to_string(bit_count) + " bits");
    // The lookup used the number the group gives, so this tests the icon the member really refers
    // to. With both end iterators given, std::equal also fails on different lengths.
    Check(icon != nullptr &&
              std::equal(icon->data.begin(), icon->data.end(), e.data.begin(), e.data.end()),
          "icon " + std::to_string(id) + " under language 1033 holds the ICO's image " +
              std::to_string(i + 1));
  }
  // The members must be numbered 1, 2, 3 and so on for their checks to pass, so an equal total
  // leaves no room for an icon outside the group.
  Check(CountOfType(image, kIconType) == ico.size() && CountOfType(image, kGroupIconType) == 1,
        "no other icons or icon groups");
}

// One node of a version block: a length, a value, a UTF-16 key, then child nodes, each part
// starting at a multiple of four bytes from the block's start.
struct VersionNode {
  std::string key;
  bool text = false;
  Span value;
  std::vector<VersionNode> children;
};

// The root is depth 0, StringFileInfo 1, its string table 2 and a string 3. The limit bounds the
// recursion of ReadVersionNode.
constexpr int kMaxVersionDepth = 4;

// Ends at a null, after max_units or at the end of the data, whichever comes first, so a text
// without a terminator is accepted. Units outside ASCII become a question mark.
std::string ReadUtf16(ByteReader& in, std::size_t max_units, const char* what) {
  std::string text;
  for (std::size_t i = 0; i < max_units && !in.AtEnd(); ++i) {
    const std::uint16_t c = in.U16LE(what);
    if (c == 0) return text;
    if (text.size() >= kMaxNameLength) in.Fail(std::string(what) + " longer than 256 characters");
    text += c < 128 ? static_cast<char>(c) : '?';
  }
  return text;
}

// The node at `offset` of `block`; `offset` is a multiple of four.
VersionNode ReadVersionNode(Span block, std::size_t offset, int depth) {
  if (depth > kMaxVersionDepth) throw FormatError("version block: nested too deeply");
  ByteReader header = At(block, offset, "version block", "a node");
  const std::uint16_t length = header.U16LE("node length");
  const std::uint16_t value_length = header.U16LE("value length");
  const std::uint16_t type = header.U16LE("node type");
  // The length includes the 6 header bytes already read, hence the 6 added to what remains. The
  // lower bound also guarantees that the parent's loop over its children moves forward.
  if (length < 6 || length > header.Remaining() + 6) header.Fail("a node runs past its parent");
  const Span node = block.subspan(offset, length);
  ByteReader in(node.subspan(6), "version block");
  VersionNode out;
  out.text = type == 1;
  out.key = ReadUtf16(in, node.size(), "node key");
  auto align = [&](std::size_t at) { return (at + 3) & ~std::size_t{3}; };
  // Aligning from the node's start equals aligning from the block's start, because nodes begin at
  // multiples of four. For VS_VERSION_INFO, 6 header bytes and 32 of key with its null make 38, so
  // the value starts at 40.
  std::size_t at = align(6 + in.Position());
  // A text value's length counts UTF-16 units; any other counts bytes.
  const std::size_t value_bytes = out.text ? std::size_t{value_length} * 2 : value_length;
  // A text of 13 characters and its null has a value length of 14, which is 28 bytes. Without a
  // value, the children start right after the padded key.
  if (value_bytes > 0) {
    if (at + value_bytes > node.size()) in.Fail("a value runs past its node");
    out.value = node.subspan(at, value_bytes);
    at = align(at + value_bytes);
  }
  // Fewer than 6 bytes cannot hold a node header, so trailing padding ends the loop.
  while (at + 6 <= node.size()) {
    out.children.push_back(ReadVersionNode(node, at, depth + 1));
    // ReadVersionNode does not return the length it used, so it is read again. The call above has
    // already checked it.
    at = align(at + ByteReader(node.subspan(at), "version block").U16LE("node length"));
  }
  return out;
}

// Halving the byte count rounds down, so an odd last byte is not read as half a unit.
std::string Text(const VersionNode& node) {
  ByteReader in(node.value, "version block");
  return ReadUtf16(in, node.value.size() / 2, "text value");
}

// Searches direct children only and ignores ASCII case, so a table stored as 040904b0 is found
// too. The pointer is valid only while the node lives.
const VersionNode* Child(const VersionNode& node, std::string_view key) {
  for (const VersionNode& child : node.children) {
    std::string upper = child.key, wanted(key);
    for (std::string* s : {&upper, &wanted})
      std::transform(s->begin(), s->end(), s->begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == wanted) return &child;
  }
  return nullptr;
}

// The version block that Explorer's Details and Task Manager read: the fixed numbers and the
// U.S. English strings.
void CheckVersion(const Image& image, const std::string& version, const std::string& copyright) {
  const Resource* resource = Find(image, kVersionType, {std::uint32_t{1}}, kEnglishUs);
  Check(resource != nullptr && CountOfType(image, kVersionType) == 1,
        "one version block, number 1 under language 1033");
  if (resource == nullptr) return;
  const VersionNode root = ReadVersionNode(resource->data, 0, 0);

  unsigned major = 0, minor = 0, patch = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch) != 3)
    throw FormatError("the version " + version + " is not MAJOR.MINOR.PATCH");
  // Each 32-bit field packs two 16-bit parts. Version 1.2.3 gives 0x00010002 and 0x00030000, the
  // low half of the second being the fourth part, 0.
  const std::uint32_t high = (major << 16) | minor, low = patch << 16;
  ByteReader fixed(root.value, "fixed version information");
  const bool signed_ok = root.key == "VS_VERSION_INFO" && fixed.U32LE("signature") == 0xFEEF04BD;
  fixed.U32LE("structure version");
  const std::uint32_t file_high = fixed.U32LE("file version"),
                      file_low = fixed.U32LE("file version");
  const std::uint32_t product_high = fixed.U32LE("product version"),
                      product_low = fixed.U32LE("product version");
  fixed.Take(12, "flags and system");
  const std::uint32_t file_type = fixed.U32LE("file type");
  Check(signed_ok && file_high == high && file_low == low && product_high == high &&
            product_low == low && file_type == 1,
        "the fixed file and product version are " + version + ".0, of an application");

  const VersionNode* strings = Child(root, "StringFileInfo");
  const VersionNode* table = strings != nullptr ? Child(*strings, "040904B0") : nullptr;
  Check(table != nullptr, "a string table for U.S. English in UTF-16 (040904B0)");
  const std::map<std::string, std::string> expected = {{"FileDescription", "Zegar cyfrowy"},
                                                       {"ProductName", "Zegar cyfrowy"},
                                                       {"FileVersion", version},
                                                       {"ProductVersion", version},
                                                       {"OriginalFilename", "zegar.exe"},
                                                       {"LegalCopyright", copyright}};
  for (const auto& [key, value] : expected) {
    const VersionNode* entry = table != nullptr ? Child(*table, key) : nullptr;
    // A missing table, a missing entry and a value not marked as text all read as "(missing)", so
    // the loop still reports on each expected string.
    const std::string shown = entry != nullptr && entry->text ? Text(*entry) : "(missing)";
    Check(shown == value, key + " is \"" + value + "\"", "\"" + shown + "\"");
  }
  const VersionNode* vars = Child(root, "VarFileInfo");
  const VersionNode* translation = vars != nullptr ? Child(*vars, "Translation") : nullptr;
  bool english = false;
  if (translation != nullptr && translation->value.size() >= 4) {
    ByteReader in(translation->value, "translation");
    // The same pair as in the table's key: 040904B0 is 1033 and 1200 in hexadecimal.
    english = in.U16LE("language") == kEnglishUs && in.U16LE("code page") == 1200;
  }
  Check(english, "the block names its one translation, U.S. English in UTF-16");
}

// The licence's copyright line, which the version block repeats.
std::string CopyrightLine(const Bytes& license) {
  std::string text(license.begin(), license.end());
  for (std::size_t at = 0; at < text.size();) {
    // Without a final newline find returns npos, which min cuts to the text's size; the next start
    // then lies past the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (line.starts_with("Copyright ")) return line;
    at = end + 1;
  }
  throw FormatError("the licence has no copyright line");
}

void CheckImports(const Image& image) {
  static const std::set<std::string> kWindows = {
      "kernel32.dll", "user32.dll", "gdi32.dll",    "msvcrt.dll",   "advapi32.dll",
      "shell32.dll",  "ole32.dll",  "oleaut32.dll", "comctl32.dll", "comdlg32.dll",
      "uxtheme.dll",  "ntdll.dll",  "ucrtbase.dll", "winmm.dll",    "shlwapi.dll"};
  std::string foreign, all;
  for (const std::string& dll : image.imports) {
    all += (all.empty() ? "" : ", ") + dll;
    // These DLLs form a large family of names, so the prefix is accepted instead of a list.
    const bool api_set = dll.starts_with("api-ms-win-");
    if (!kWindows.contains(dll) && !api_set) foreign += (foreign.empty() ? "" : ", ") + dll;
  }
  // An empty import list fails too, and the detail text tells the two failures apart.
  Check(!image.imports.empty() && foreign.empty(),
        "imports only from Windows' own DLLs (" + all + ")",
        foreign.empty() ? "no imports" : "also from " + foreign);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: pe_check <zegar.exe> <zegar.ico> <zegar.manifest> <version> <LICENSE>\n");
    return 2;
  }
  try {
    const Bytes exe = ReadFile(argv[1]);
    const Bytes ico_file = ReadFile(argv[2]);
    const Bytes manifest = ReadFile(argv[3]);
    const std::string version = argv[4];
    const std::string copyright = CopyrightLine(ReadFile(argv[5]));
    const Image image = PeReader(exe).Read();
    const std::vector<IcoEntry> ico = ReadIcoDirectory(ico_file);

    Check(image.machine == kMachineI386 && image.magic == kPe32Magic,
          "a 32-bit executable for i386 (PE32)");
    Check(image.subsystem == kSubsystemGui, "the GUI subsystem",
          "subsystem " + std::to_string(image.subsystem));
    constexpr std::uint16_t kDynamicBase = 0x40, kNxCompat = 0x100;
    // Both bits must be set, 0x140 together; a plain test for nonzero would pass with just one.
    Check((image.dll_characteristics & (kDynamicBase | kNxCompat)) == (kDynamicBase | kNxCompat),
          "loaded at a random address with data not executable (ASLR and DEP)");
    CheckIconGroup(image, ico);
    const Resource* m = Find(image, kManifestType, {std::uint32_t{1}}, kEnglishUs);
    Check(m != nullptr &&
              std::equal(m->data.begin(), m->data.end(), manifest.begin(), manifest.end()),
          "manifest 1 under language 1033 holds the manifest file");
    Check(CountOfType(image, kManifestType) == 1, "no other manifest");
    CheckVersion(image, version, copyright);
    CheckImports(image);
  } catch (const FormatError& e) {
    // A malformed part can still turn up after some checks have printed their lines. The exit code
    // is then 2, whatever those checks found.
    std::fprintf(stderr, "pe_check: %s\n", e.what());
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
