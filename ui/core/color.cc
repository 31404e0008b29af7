#include "ui/core/color.h"

namespace vexmora::ui {

RGBBytes ClassicSystemColor(int index) {
  switch (index) {
    case 8:  // window text
      return {0, 0, 0};
    case 9:   // caption text
    case 14:  // highlighted text
    case 20:  // button highlight
      return {255, 255, 255};
    case 13:  // highlight
      return {10, 36, 106};
    case 16:  // button shadow
      return {128, 128, 128};
    case 21:  // 3D dark shadow
      return {64, 64, 64};
    case 15:  // button face
    case 22:  // 3D light
    default:
      return {212, 208, 200};
  }
}

}  // namespace vexmora::ui
