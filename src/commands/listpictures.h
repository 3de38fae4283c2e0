// The list-pictures command: the chosen album's records, its gallery and its thumbnails.
#pragma once

namespace pv {

// 按钮2 and 刷新: lists the album chosen in 组合框1 and shows it in the gallery. Does
// nothing while another listing or a download runs. Records past the settings'
// galleryCellLimit are left out of the gallery and of the downloads, and the user is told
// how many.
void listPictures();

} // namespace pv
