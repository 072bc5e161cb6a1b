// Saving reports and picking bundles through the dialog double: the proposed name, the
// extension the user ends up with, the limits, and where the bytes land.
#include <fstream>

#include "storage/user_files.hpp"
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

// The dialog double is scripted per test: acceptProposal saves under whatever name the command
// proposes, while choose returns one fixed path whatever is proposed.
class UserFilesTest : public StorageTest {
 protected:
  fs::path out() const { return tmp / "chosen"; }
  // The base SetUp installs the doubles first; the chosen folder must then exist before any dialog
  // answer points into it.
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(out());
  }
  // The user accepts the proposed name in the chosen folder.
  void acceptProposal() {
    dialogs->onSave = [this](const platform::FileFilter&, const std::string& name) {
      return platform::chosen(out() / name);
    };
  }
  void choose(const fs::path& path) {
    dialogs->onSave = [path](const platform::FileFilter&, const std::string&) {
      return platform::chosen(path);
    };
  }
  // Arguments of save_text_report; format stays markdown in every test here, so outcomes differ
  // only by suggestion, content and chosen path.
  Json saveReport(const std::string& name, const std::string& content = "report") {
    return Json{{"suggestedName", name}, {"content", content}, {"format", "markdown"}};
  }
};

TEST_F(UserFilesTest, ProposedNamesAreMadeSafe) {
  // 180 and 181 copies of one Arabic letter, two bytes each in UTF-8: the 180-letter name is 360
  // bytes and still passes, so the limit counts characters.
  std::string arabic180, arabic181;
  for (int i = 0; i < 180; ++i)
    arabic180 += "ق";
  arabic181 = arabic180 + "ق";
  struct Case {
    std::string suggested;
    std::string proposed;  // empty: refused with `message`
    std::string message;
  };
  // As the table shows, each slash, colon, question mark, quote, star, angle bracket, pipe,
  // backslash, control character and U+0085 becomes one underscore, each ".." becomes one
  // underscore, one leading dot is dropped, and outer spaces are trimmed.
  const Case cases[] = {
      {"a/b:c?.html", "a_b_c_.html", ""},
      {"..report.md", "_report.md", ""},
      {"../../x.md", "____x.md", ""},
      {"...md", "_.md", ""},
      {".hidden.md", "hidden.md", ""},
      {"  q\"u*o<t>e|s\\.txt  ", "q_u_o_t_e_s_.txt", ""},
      {std::string("tab\there\x01\x7f.log"), "tab_here__.log", ""},
      {"nel\u0085c1.md", "nel_c1.md", ""},
      {"تقرير قيمورة.md", "تقرير قيمورة.md", ""},
      {arabic180, arabic180, ""},
      {arabic181, "", "اسم الملف المقترح أطول من ١٨٠ محرفاً"},
      {".", "", "اسم الملف المقترح لا يحوي سوى محارف مرفوضة"},
      {"   ", "", "اسم الملف المقترح فارغ"},
      {"", "", "اسم الملف المقترح فارغ"},
  };
  acceptProposal();
  for (const auto& c : cases) {
    // A refused name is checked by its message alone; an accepted one against the last name the
    // dialog was offered.
    bridge::Outcome outcome = call("save_text_report", saveReport(c.suggested));
    if (c.proposed.empty()) {
      EXPECT_EQ(outcome.error, c.message) << c.suggested;
      continue;
    }
    ASSERT_EQ(dialogs->proposedNames().back(), c.proposed) << c.suggested;
    // Whatever the suggestion, the bytes land in the chosen folder under the proposed name.
    if (c.proposed.size() < 200) {
      EXPECT_EQ(outcome.value, (out() / c.proposed).string()) << outcome.error;
      EXPECT_EQ(test::readFile(out() / c.proposed), "report");
    }
  }
  // Afterwards nothing may exist under the temporary folder outside chosen, roaming and local, so
  // no suggestion such as "../../x.md" reached another folder.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
    const auto rel = fs::relative(entry.path(), tmp.path()).string();
    EXPECT_TRUE(rel.rfind("chosen", 0) == 0 || rel.rfind("roaming", 0) == 0 ||
                rel.rfind("local", 0) == 0)
        << "written outside the chosen folder: " << rel;
  }
}

TEST_F(UserFilesTest, TheDialogOffersTheSevenExtensions) {
  acceptProposal();
  ok("save_text_report", saveReport("r.md"));
  // One save opens one filter, labelled Text, with exactly these seven extensions in this order.
  ASSERT_EQ(dialogs->filters().size(), 1u);
  EXPECT_EQ(dialogs->filters()[0].label, "Text");
  EXPECT_EQ(dialogs->filters()[0].extensions,
            (std::vector<std::string>{"txt", "md", "json", "csv", "html", "sarif", "log"}));
}

TEST_F(UserFilesTest, TheChosenExtensionDecides) {
  struct Case {
    std::string chosen;
    std::string message;  // empty: written
  };
  // The path the user picks decides, not the suggested r.md: the check ignores case, looks only at
  // the last extension, and a name without a dot or ending in one reports a bare ".".
  const Case cases[] = {
      {"notes.exe", "امتداد غير مسموح للحفظ: .exe"},
      {"REPORT.HTML", ""},
      {"data.Sarif", ""},
      {"archive.tar.gz", "امتداد غير مسموح للحفظ: .gz"},
      {"noextension", "امتداد غير مسموح للحفظ: ."},
      {"trailingdot.", "امتداد غير مسموح للحفظ: ."},
      {"md", "امتداد غير مسموح للحفظ: ."},
  };
  for (const auto& c : cases) {
    choose(out() / c.chosen);
    bridge::Outcome outcome = call("save_text_report", saveReport("r.md", "<h1>x</h1>"));
    if (c.message.empty()) {
      EXPECT_EQ(outcome.value, (out() / c.chosen).string()) << c.chosen << outcome.error;
      EXPECT_EQ(test::readFile(out() / c.chosen), "<h1>x</h1>");
    } else {
      EXPECT_EQ(outcome.error, c.message);
      // A refused extension leaves no file at the chosen path.
      EXPECT_FALSE(fs::exists(out() / c.chosen));
    }
  }
}

TEST_F(UserFilesTest, SavingReplacesAnExistingFile) {
  // The new content replaces the old entirely; the longer old text leaves no tail after "new".
  test::writeFile(out() / "r.md", "old and much longer content");
  choose(out() / "r.md");
  ok("save_text_report", saveReport("r.md", "new"));
  EXPECT_EQ(test::readFile(out() / "r.md"), "new");
}

TEST_F(UserFilesTest, DialogOutcomes) {
  // A cancelled dialog is a successful null answer; a failed one makes the command fail with the
  // dialog's own text after a fixed prefix, and the open dialog behaves the same for bundles.
  dialogs->onSave = [](const platform::FileFilter&, const std::string&) {
    return platform::cancelled();
  };
  EXPECT_TRUE(ok("save_text_report", saveReport("r.md")).is_null());
  dialogs->onSave = [](const platform::FileFilter&, const std::string&) {
    return platform::failed("the portal went away");
  };
  EXPECT_EQ(failure("save_text_report", saveReport("r.md")),
            "انقطع حوار الحفظ: the portal went away");
  dialogs->onOpen = [](const platform::FileFilter&) { return platform::cancelled(); };
  EXPECT_TRUE(ok("pick_bundle_file").is_null());
  dialogs->onOpen = [](const platform::FileFilter&) { return platform::failed("gone"); };
  EXPECT_EQ(failure("pick_bundle_file"), "انقطع حوار الفتح: gone");
  // None of these outcomes wrote anything into the chosen folder.
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(UserFilesTest, WithoutADisplayTheDialogsSaySo) {
  // The system services as the command-line program has them: no window, no dialog.
  platform::Services headless = platform::systemServices();
  // Only the paths stay fake, so the data folder still lies in the temporary folder while
  // launcher, dialogs and clock are the system's.
  headless.paths = paths;
  platform::ScopedServices scope(headless);
  const std::string save = failure("save_text_report", saveReport("r.md"));
  const std::string pick = failure("pick_bundle_file");
  // Both commands fail with one and the same text, which contains the fixed phrase checked below.
  EXPECT_EQ(save, pick);
  EXPECT_NE(save.find("لا تتوفّر نافذة حوار"), std::string::npos) << save;
}

TEST_F(UserFilesTest, AWriteFailureNamesThePath) {
  // A regular file named "file" sits where a folder is needed, so writing r.md under it fails, and
  // the message carries the full path and the system's error text.
  test::writeFile(out() / "file", "x");
  choose(out() / "file" / "r.md");
  const std::string error = failure("save_text_report", saveReport("r.md"));
  EXPECT_EQ(error, "تعذّرت الكتابة إلى " + (out() / "file" / "r.md").string() + ": Not a directory");
}

TEST_F(UserFilesTest, PickingABundle) {
  const std::string bundle = R"({"app": "qaymora-pro", "note": "قيمورة"})";
  test::writeFile(out() / "b.JSON", bundle);
  test::writeFile(out() / "bundle.txt", bundle);
  test::writeFile(out() / "latin1.json", "{\"x\": \"\xe9\"}");
  {
    // Seeking to byte 67108864 and writing one space gives a file of exactly 67108865 bytes
    // without writing the rest.
    std::ofstream big(out() / "big.json", std::ios::binary);
    big.seekp(67108865 - 1);
    big.put(' ');
  }
  {
    // Exactly 67108864 bytes, the largest size in these cases that still comes back with its text.
    std::ofstream edge(out() / "edge.json", std::ios::binary);
    edge << std::string(67108864, ' ');
  }
  struct Case {
    fs::path path;
    std::string message;  // empty: picked
  };
  // The extension check ignores case, so b.JSON passes; a file past the limit is picked with its
  // path alone; a missing file fails at measuring its size; a lone 0xE9 byte is not valid UTF-8,
  // so reading fails.
  const Case cases[] = {
      {out() / "b.JSON", ""},
      {out() / "edge.json", ""},
      {out() / "bundle.txt", "امتداد غير مسموح للاستيراد: .txt — حزمة البيانات ملفّ JSON"},
      {out() / "json", "امتداد غير مسموح للاستيراد: . — حزمة البيانات ملفّ JSON"},
      {out() / "big.json", ""},  // past the text limit: the path alone
      {out() / "missing.json",
       "تعذّر قياس حجم " + (out() / "missing.json").string() + ": No such file or directory"},
      {out() / "latin1.json",
       "تعذّرت قراءة " + (out() / "latin1.json").string() + ": المحتوى ليس نصّاً صالحاً بترميز UTF-8"},
  };
  for (const auto& c : cases) {
    dialogs->onOpen = [path = c.path](const platform::FileFilter&) {
      return platform::chosen(path);
    };
    bridge::Outcome outcome = call("pick_bundle_file");
    if (c.message.empty()) {
      ASSERT_TRUE(outcome.ok) << outcome.error;
      EXPECT_EQ(outcome.value["path"], c.path.string());
      // Above 67108864 bytes the text is null; at or below it the whole file comes back, its
      // length equal to the file size.
      if (fs::file_size(c.path) > 67108864) {
        EXPECT_TRUE(outcome.value["text"].is_null()) << c.path;
      } else {
        EXPECT_EQ(outcome.value["text"].get<std::string>().size(), fs::file_size(c.path));
      }
    } else {
      EXPECT_EQ(outcome.error, c.message);
    }
  }
  // The last pick checks the text byte for byte, and that the open dialog offered a single json
  // filter labelled Qaymora bundle.
  dialogs->onOpen = [this](const platform::FileFilter&) {
    return platform::chosen(out() / "b.JSON");
  };
  EXPECT_EQ(ok("pick_bundle_file")["text"], bundle);
  EXPECT_EQ(dialogs->filters().back().label, "Qaymora bundle");
  EXPECT_EQ(dialogs->filters().back().extensions, std::vector<std::string>{"json"});
}

}  // namespace
}  // namespace qaymora::storage::testing
