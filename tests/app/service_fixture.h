// The application tests' service (a private configuration, nothing open)
// with a manuscript folder to fill chapter by chapter, and splitting texts
// into lines for comparing them line by line.
#ifndef TALLYLEAF_TESTS_APP_SERVICE_FIXTURE_H_
#define TALLYLEAF_TESTS_APP_SERVICE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/state.h"
#include "support/app_fixture.h"
#include "support/temp_folder.h"

namespace tallyleaf::testing {

class ServiceTest : public AppTest {
 protected:
  // Writes a chapter file of `words` words ("word word ...") into the book.
  void chapter(const std::string& name, long long words, const std::string& title = "") const {
    std::string text = title.empty() ? "" : "# " + title + "\n\n";
    for (long long i = 0; i < words; ++i) text += i ? " word" : "word";
    book.write(name, text + "\n");
  }

  TempFolder book;  // the manuscript folder
};

// The lines of a text (split at `sep`; a final separator gives no empty line).
inline std::vector<std::string> lines_of(const std::string& text, const std::string& sep = "\n") {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find(sep, begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + sep.size();
  }
  return lines;
}

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_APP_SERVICE_FIXTURE_H_
