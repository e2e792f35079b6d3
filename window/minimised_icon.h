// Where a minimised main window draws its icon: centred in the client area,
// with the odd pixel of a difference going right and down (the + 1 before the
// halving). The divisions truncate toward zero, also when the client area is
// smaller than the icon.
#pragma once

namespace quillan {

struct IconPosition {
  int x;
  int y;
};

constexpr IconPosition MinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                             int iconHeight) {
  return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

}  // namespace quillan
