/*
 * Judges a file by its size and first 100 bytes alone, so a true result does not prove the rest
 * intact.
 */
#include "browse/rules/DatabaseHeader.h"

namespace vellor {
namespace {

// The explicit length keeps the closing NUL, which is part of the magic.
constexpr std::string_view kMagic("SQLite format 3\0", 16);
constexpr std::size_t kHeaderSize = 100;

std::uint32_t BigEndian(std::string_view bytes, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool LooksLikeSqliteDatabase(std::string_view head, std::uint64_t size) {
  if (size == 0) return true;
  if (size < kHeaderSize || head.size() < kHeaderSize) return false;
  if (head.substr(0, kMagic.size()) != kMagic) return false;
  std::uint32_t page = BigEndian(head, 16, 2);
  // Two bytes cannot hold 65536, so the header stores it as 1.
  if (page == 1) page = 65536;
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return false;
  if (size % page != 0) return false;
  // The page count is trusted only while the change counter matches the
  // version it was written at.
  const std::uint32_t pages = BigEndian(head, 28, 4);
  // Widened before multiplying: 65536 pages of 65536 bytes make 2^32, which would wrap to 0 in 32
  // bits.
  if (pages != 0 && BigEndian(head, 24, 4) == BigEndian(head, 92, 4) &&
      size < std::uint64_t(pages) * page)
    return false;
  return true;
}

}  // namespace vellor
