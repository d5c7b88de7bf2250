// The screen file is the user's own: a new file readable by the user alone,
// replacing only a regular file of the user's own; a link, a folder or
// another user's file planted under the name is refused and left as it was,
// whichever way the PNG is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/PngBands.h"
#include "platform/graphics/PngOutput.h"
#include "testsupport/TempFolder.h"

namespace korvi::graphics {
namespace {

namespace fs = std::filesystem;

// Another user's id for files made by the tests (which run as root).
constexpr uid_t kOtherUser = 4242;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Image RedSquare() {
  auto bitmap = BitmapContext::Create(8, 8, PixelLayout::kRgbIgnoredLast);
  bitmap->Fill(bitmap->Bounds(), Color{1, 0, 0, 1});
  return BitmapContext::TakeImage(std::move(bitmap));
}

struct Writer {
  const char* name;
  std::function<void(const fs::path&)> write;
};

const Writer kWriters[] = {
    {"whole image", [](const fs::path& path) { WritePngFile(RedSquare(), path); }},
    {"in bands", [](const fs::path& path) {
       WritePngInBands(path, 8, 8, [](BitmapContext& band, int32_t) { band.Fill(band.Bounds(), Color{1, 0, 0, 1}); });
     }},
};

// Nothing but the given names is left in the folder: no temporary file stays behind.
void ExpectOnly(const fs::path& folder, std::vector<std::string> names) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(found, names);
}

TEST(PngOutputFileTest, ANewFileIsTheUsersAloneAndTheUsersOwnFileIsReplaced) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempFolder folder;
    const fs::path screen = folder.Path() / "screen.png";
    writer.write(screen);
    struct stat info {};
    ASSERT_EQ(::stat(screen.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string png = Contents(screen);
    EXPECT_EQ(DecodeImage(std::vector<uint8_t>(png.begin(), png.end()), {}).Width(), 8);

    std::ofstream(screen, std::ios::trunc) << "an older screen";
    ASSERT_EQ(::chmod(screen.c_str(), 0644), 0);
    writer.write(screen);
    EXPECT_TRUE(Contents(screen).starts_with("\x89PNG"));
    ExpectOnly(folder.Path(), {"screen.png"});
  }
}

TEST(PngOutputFileTest, ALinkAFolderOrAnotherUsersFileUnderTheNameIsRefusedAndKept) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    testing::TempFolder folder;
    const fs::path screen = folder.Path() / "screen.png";
    const fs::path victim = folder.Path() / "victim.txt";
    std::ofstream(victim) << "precious";

    // A link planted under the name, to a file of the user's or to nowhere yet.
    for (const fs::path& target : {victim, folder.Path() / "made-through-the-link"}) {
      fs::create_symlink(target, screen);
      EXPECT_THROW(writer.write(screen), GraphicsError);
      EXPECT_TRUE(fs::is_symlink(screen));
      EXPECT_EQ(Contents(victim), "precious");
      EXPECT_FALSE(fs::exists(folder.Path() / "made-through-the-link"));
      fs::remove(screen);
    }

    fs::create_directory(screen);
    EXPECT_THROW(writer.write(screen), GraphicsError);
    EXPECT_TRUE(fs::is_directory(screen));
    fs::remove(screen);

    std::ofstream(screen) << "another user's file";
    if (::chown(screen.c_str(), kOtherUser, kOtherUser) != 0) GTEST_SKIP() << "chown needs root";
    EXPECT_THROW(writer.write(screen), GraphicsError);
    EXPECT_EQ(Contents(screen), "another user's file");
    ExpectOnly(folder.Path(), {"screen.png", "victim.txt"});
  }
}

}  // namespace
}  // namespace korvi::graphics
