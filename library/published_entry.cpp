/*
 * Builds the sentence shown after publishing, with an added clause for a hidden entry and another
 * for an unsigned one.
 */
#include "library/published_entry.h"

namespace lanqi {

std::string PublishedEntryText(const TPublishedEntry& entry) {
  std::string text = "已发布“" + entry.Name + "”（" + entry.Platform + "，版本" + entry.Version + "）";
  text += entry.Visible ? "" : "，隐藏条目：软件列表和--library-list不显示它，桌面按名称取用";
  text += entry.Signed ? "" : "；它没有发布者的签名，桌面不会运行它";
  return text;
}

}  // namespace lanqi
