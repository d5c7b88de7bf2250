/*
 * Measures text by counting characters instead of consulting glyphs. The text is split at line
 * breaks, each paragraph is wrapped into a list of line lengths, and the lines left within the
 * limits give the size.
 */
#include "platform/ui/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/text/Utf8.h"

namespace korvi::ui {

double LineHeight(const Font& font) { return font.size * kLineHeightPerPoint; }

std::size_t CharacterCount(std::string_view text) { return utf8::CharacterCount(text); }

namespace {

// Lines of one paragraph wrapped to at most per_line characters; returns the
// character count of each line.
void WrapParagraph(std::string_view paragraph, std::size_t per_line, std::vector<std::size_t>& lines) {
  std::vector<std::size_t> words;  // character counts of the space-separated words
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = paragraph.find(' ', start);
    words.push_back(CharacterCount(paragraph.substr(start, space == std::string_view::npos ? space : space - start)));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  std::size_t current = 0;
  // Kept apart from current because an empty word, as between two spaces, leaves current at 0 yet
  // has begun the line.
  bool empty_line = true;
  for (std::size_t word : words) {
    const std::size_t needed = empty_line ? word : current + 1 + word;
    if (needed <= per_line) {
      current = needed;
      empty_line = false;
      continue;
    }
    if (!empty_line) {
      lines.push_back(current);
      current = 0;
      empty_line = true;
    }
    // per_line must be at least 1 or this never ends. With 4 per line, a word of 10 gives 4 and 4
    // and leaves 2 open; a word of 8 leaves 4, so no empty line follows.
    while (word > per_line) {
      lines.push_back(per_line);
      word -= per_line;
    }
    current = word;
    empty_line = false;
  }
  lines.push_back(current);
}

}  // namespace

Size MeasureText(std::string_view text, const Font& font, Size limit, int max_lines) {
  if (text.empty() || font.size <= 0) return {0, 0};
  const double char_width = font.size * kCharWidthPerPoint;
  const double line_height = LineHeight(font);
  // At size 17 a character is 8.5 wide, so a limit of 100 holds 11; the minimum of 1 keeps
  // WrapParagraph's loop finite.
  const auto per_line = static_cast<std::size_t>(std::max(1.0, std::floor(limit.width / char_width)));

  std::vector<std::size_t> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t br = text.find('\n', start);
    WrapParagraph(text.substr(start, br == std::string_view::npos ? br : br - start), per_line, lines);
    if (br == std::string_view::npos) break;
    start = br + 1;
  }

  std::size_t count = lines.size();
  if (max_lines > 0) count = std::min(count, static_cast<std::size_t>(max_lines));
  const auto fitting = static_cast<std::size_t>(std::floor(limit.height / line_height));
  // One line is kept even when none fits; the height below is then clipped to the limit.
  count = std::min(count, std::max<std::size_t>(fitting, 1));
  std::size_t widest = 0;
  for (std::size_t i = 0; i < count; ++i) widest = std::max(widest, lines[i]);
  const double width = std::min(limit.width, static_cast<double>(widest) * char_width);
  const double height = std::min(limit.height, static_cast<double>(count) * line_height);
  return {width, height};
}

}  // namespace korvi::ui
