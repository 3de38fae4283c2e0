// The list-pictures command: the chosen album's records, its gallery and its thumbnails.
#pragma once

#include <cstdint>

namespace pv {

// 按钮2 and 刷新: lists the album chosen in 组合框1 and shows it in the gallery. Does
// nothing while another listing or a download runs.
void listPictures();

// The most cells a gallery gets, whatever the declared count or the records found say;
// records past it are left out of the gallery and of the downloads, and the user is told
// how many. 100,000 unless a test sets another.
inline constexpr std::int32_t defaultGalleryCellLimit = 100000;
void setGalleryCellLimit(std::int32_t limit);
std::int32_t galleryCellLimit();

} // namespace pv
