// Help pages written from the executable, the address handed to the system, outside links and
// the scheme query, all through the recording launcher.
#include "storage/help.hpp"
#include "common/embedded.hpp"
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

class HelpTest : public StorageTest {
 protected:
  // Help pages are written to this fixed subfolder of the local folder, and the expected addresses
  // below are built from it.
  fs::path helpDir() const {
    return tmp / "local" / "com.tarnixsoft.qaymorapro" / "qaymora-pro" / "help";
  }
  // A null section leaves the member out of the args entirely, so the command sees it as absent.
  Json helpArgs(const std::string& page, Json section, const std::string& lang) {
    Json args{{"page", page}, {"lang", lang}};
    if (!section.is_null()) args["section"] = section;
    return args;
  }
};

TEST_F(HelpTest, EveryPageCarriesTheSectionsTheScreensLinkTo) {
  // These pairs of page and section are the ones the screens link to. Each must exist as an id
  // attribute on the page in both languages.
  const std::pair<const char*, const char*> links[] = {
      {"audit", "outcome"},   {"pillars", "grid"},        {"report", "export"},
      {"report", "compare"},  {"report", "history"},      {"settings", "data"},
      {"settings", "prefs"},  {"settings", "autobackup"}, {"settings", "backup"},
      {"settings", "update"},
  };
  for (auto lang : kHelpLanguages) {
    for (auto topic : kHelpTopics) {
      auto page = embedded::find("help/" + helpPageFileName(topic, lang));
      ASSERT_TRUE(page) << topic << " " << lang;
      // Arabic pages must declare right-to-left in their html tag, and English pages
      // left-to-right.
      const std::string head =
          lang == "ar" ? "<html lang=\"ar\" dir=\"rtl\">" : "<html lang=\"en\" dir=\"ltr\">";
      EXPECT_NE(page->find(head), std::string_view::npos) << topic << " " << lang;
    }
    for (auto [topic, section] : links) {
      auto page = embedded::find("help/" + helpPageFileName(topic, lang));
      EXPECT_NE(page->find("id=\"" + std::string(section) + "\""), std::string_view::npos)
          << topic << "#" << section << " " << lang;
      Json address = ok("open_help", helpArgs(topic, section, std::string(lang)));
      // The returned address is a file URL to the written copy, with the section as its fragment.
      EXPECT_EQ(address,
                "file://" + (helpDir() / helpPageFileName(topic, lang)).string() + "#" + section);
    }
  }
}

TEST_F(HelpTest, InternalLinksOfThePagesResolve) {
  // Every href="x.html#y" between the pages names a page that exists and an id on it.
  for (const auto& file : embedded::files()) {
    // Only embedded paths under help/ that contain .html are scanned, so the screenshots are
    // skipped.
    if (file.path.rfind("help/", 0) != 0 || file.path.find(".html") == std::string_view::npos)
      continue;
    std::string_view text = file.data;
    for (std::size_t at = text.find("href=\""); at != std::string_view::npos;
         at = text.find("href=\"", at + 1)) {
      // The target runs from just after href=" (6 characters) up to the next quote. For example,
      // href="report.en.html#export" gives the page report.en.html and the anchor export.
      std::string target(text.substr(at + 6, text.find('"', at + 6) - at - 6));
      std::string pageName = target.substr(0, target.find('#'));
      std::string anchor =
          target.find('#') == std::string::npos ? "" : target.substr(target.find('#') + 1);
      // A link that is only #anchor points into the same page, so the page's own text is searched
      // for the id.
      auto page = pageName.empty() ? std::optional<std::string_view>(text)
                                   : embedded::find("help/" + pageName);
      ASSERT_TRUE(page) << file.path << " links to " << target;
      if (!anchor.empty()) {
        EXPECT_NE(page->find("id=\"" + anchor + "\""), std::string_view::npos)
            << file.path << " links to " << target;
      }
    }
  }
}

TEST_F(HelpTest, OpensThePageAtItsSectionAfterWritingEverything) {
  Json address = ok("open_help", helpArgs("settings", "data", "ar"));
  const std::string expected = "file://" + (helpDir() / "settings.html").string() + "#data";
  EXPECT_EQ(address, expected);
  // The launcher recorded exactly one hand-off, and it is the address that was returned.
  EXPECT_EQ(launcher->opened(), std::vector<std::string>{expected});
  // Opening one page writes every page in both languages, each equal to its embedded copy.
  for (auto topic : kHelpTopics) {
    for (auto lang : kHelpLanguages) {
      const auto name = helpPageFileName(topic, lang);
      EXPECT_EQ(test::readFile(helpDir() / name), *embedded::find("help/" + name)) << name;
    }
  }
  EXPECT_TRUE(fs::is_directory(helpDir() / "img"));
}

TEST_F(HelpTest, NoSectionMeansThePageItself) {
  const std::string expected = "file://" + (helpDir() / "index.en.html").string();
  // An absent section, a null section and an empty section all give the address with no fragment.
  EXPECT_EQ(ok("open_help", R"({"page": "index", "lang": "en"})"), expected);
  EXPECT_EQ(ok("open_help", R"({"page": "index", "section": null, "lang": "en"})"), expected);
  EXPECT_EQ(ok("open_help", R"({"page": "index", "section": "", "lang": "en"})"), expected);
}

TEST_F(HelpTest, RefusalsComeInOrder) {
  struct Case {
    const char* page;
    Json section;
    const char* lang;
    std::string message;  // exact, or a prefix ending in "…"
  };
  // The checks run in order: language, then page, then the form of the section, then whether the
  // section exists on that page. For example, faq with fr fails on the language and faq with ar
  // fails on the page. A section may use only lowercase letters, digits and hyphens, and 65
  // characters is too long.
  const Case cases[] = {
      {"faq", nullptr, "fr", "لغةُ مساعدةٍ غير مدعومة: «fr» — والمدعومتان [\"ar\", \"en\"]"},
      {"faq", nullptr, "AR", "لغةُ مساعدةٍ غير مدعومة: «AR» — والمدعومتان [\"ar\", \"en\"]"},
      {"faq", nullptr, "ar",
       "صفحةُ مساعدةٍ غير معروفة: «faq» — والمعروفات [\"index\", \"audit\", \"pillars\", \"report\", "
       "\"settings\"]"},
      {"Settings", "data", "en",
       "صفحةُ مساعدةٍ غير معروفة: «Settings» — والمعروفات [\"index\", \"audit\", \"pillars\", "
       "\"report\", \"settings\"]"},
      {"settings", "Data", "en",
       "مرساةُ قسمٍ مرفوضة: «Data» — يُسمح بحروف لاتينية صغيرة وأرقام وشرطة وصل فقط"},
      {"settings", "a b", "en",
       "مرساةُ قسمٍ مرفوضة: «a b» — يُسمح بحروف لاتينية صغيرة وأرقام وشرطة وصل فقط"},
      {"settings", std::string(65, 'a'), "en",
       "مرساةُ قسمٍ مرفوضة: «" + std::string(65, 'a') +
           "» — يُسمح بحروف لاتينية صغيرة وأرقام وشرطة وصل فقط"},
      {"settings", "\"><script>", "en",
       "مرساةُ قسمٍ مرفوضة: «\"><script>» — يُسمح بحروف لاتينية صغيرة وأرقام وشرطة وصل فقط"},
      {"settings", "nosuch", "en", "قسمٌ «nosuch» غير موجود في صفحة «settings»…"},
      {"index", "grid", "ar", "قسمٌ «grid» غير موجود في صفحة «index»…"},
  };
  for (const auto& c : cases) {
    const std::string error = failure("open_help", helpArgs(c.page, c.section, c.lang));
    const std::string_view ellipsis = "…";
    // Messages that end in an ellipsis are compared only up to it.
    if (std::string_view(c.message).ends_with(ellipsis)) {
      const std::string prefix = c.message.substr(0, c.message.size() - ellipsis.size());
      EXPECT_EQ(error.substr(0, prefix.size()), prefix);
    } else {
      EXPECT_EQ(error, c.message);
    }
  }
  // No refused call reached the launcher.
  EXPECT_TRUE(launcher->opened().empty());
}

TEST_F(HelpTest, EditedPagesAreRestoredAndStrayScreenshotsRemoved) {
  ok("open_help", helpArgs("index", nullptr, "ar"));
  test::writeFile(helpDir() / "index.html", "edited");
  test::writeFile(helpDir() / "notes.txt", "the user's own file");
  test::writeFile(helpDir() / "img" / "stray.jpg", "not ours");
  test::writeFile(helpDir() / "img" / "99.jpg", "not one of ours either");
  // A folder inside img is not a regular file, so the count below leaves it out whether or not it
  // is removed.
  fs::create_directories(helpDir() / "img" / "folder" / "inside");
  // The second open writes the embedded pages over the edits and deletes images that are not
  // embedded. Other files in the help folder are left alone.
  ok("open_help", helpArgs("index", nullptr, "ar"));
  EXPECT_EQ(test::readFile(helpDir() / "index.html"), *embedded::find("help/index.html"));
  EXPECT_TRUE(fs::exists(helpDir() / "notes.txt"));
  EXPECT_FALSE(fs::exists(helpDir() / "img" / "stray.jpg"));
  EXPECT_FALSE(fs::exists(helpDir() / "img" / "99.jpg"));
  std::size_t shots = 0;
  for (const auto& file : embedded::files())
    shots += file.path.rfind("help/img/", 0) == 0;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(helpDir() / "img"))
    files += entry.is_regular_file();
  // Once the strays are gone, the regular files in img are exactly the embedded screenshots.
  EXPECT_EQ(files, shots);
}

TEST_F(HelpTest, PathsWithSpacesAndArabicArePercentEncoded) {
  paths->local = tmp / "My Files" / "مستخدم";
  Json address = ok("open_help", helpArgs("report", "history", "en"));
  // The space becomes %20, and each UTF-8 byte of the Arabic folder name becomes its own %XX
  // escape.
  EXPECT_EQ(address, "file://" + tmp.path().string() +
                         "/My%20Files/%D9%85%D8%B3%D8%AA%D8%AE%D8%AF%D9%85"
                         "/com.tarnixsoft.qaymorapro/qaymora-pro/help/report.en.html#history");
  EXPECT_TRUE(fs::exists(tmp / "My Files" / "مستخدم" / "com.tarnixsoft.qaymorapro" / "qaymora-pro" /
                         "help" / "report.en.html"));
}

TEST_F(HelpTest, FileAddressEncoding) {
  // The characters ~ _ - . : stay as they are. %, # and ? are escaped so they cannot be read as an
  // escape, a fragment or a query.
  EXPECT_EQ(fileAddress("/a b/c~d_e-f.g:h/%x#y?", ""), "file:///a%20b/c~d_e-f.g:h/%25x%23y%3F");
  EXPECT_EQ(fileAddress("C:\\Users\\A B\\help\\index.html", "data"),
            "file:///C:/Users/A%20B/help/index.html#data");
}

TEST_F(HelpTest, WithoutALocalFolderTheTemporaryFolderServes) {
  // With no local folder, pages go under the temporary folder, without the extra application
  // folder level.
  paths->local.reset();
  Json address = ok("open_help", helpArgs("index", nullptr, "en"));
  EXPECT_EQ(address,
            "file://" + (tmp / "temp" / "qaymora-pro" / "help" / "index.en.html").string());
}

TEST_F(HelpTest, FolderAndHandOffFailures) {
  // The folder error is reported even though fr is not a supported language. Creating the help
  // folder therefore comes before that check.
  test::writeFile(tmp / "local", "a file where the folder should be");
  const std::string error = failure("open_help", helpArgs("index", nullptr, "fr"));
  EXPECT_EQ(error.rfind("تعذّر إنشاء مجلد المساعدة " + helpDir().string() + ": ", 0), 0u) << error;
  fs::remove(tmp / "local");

  // The launcher fails after the pages are written, so the message names the folder and also the
  // address it could not open.
  launcher->failure = "xdg-open: No such file or directory";
  EXPECT_EQ(failure("open_help", helpArgs("index", nullptr, "en")),
            "استُخرجت صفحات المساعدة إلى " + helpDir().string() + " لكن تعذّر فتح file://" +
                (helpDir() / "index.en.html").string() +
                " في متصفّح النظام: xdg-open: No such file or directory");
}

TEST_F(HelpTest, APageThatCannotBeWritten) {
  // A folder with content in place of a page file stops that page from being written. Here 2 of
  // the 10 pages (5 topics in 2 languages) are blocked, and nothing is handed to the launcher.
  fs::create_directories(helpDir() / "audit.html" / "blocker");
  fs::create_directories(helpDir() / "audit.en.html" / "blocker");
  const std::string error = failure("open_help", helpArgs("index", nullptr, "en"));
  EXPECT_EQ(error.rfind("تعذّرت كتابة 2 من 10 صفحات المساعدة في " + helpDir().string() + ": ", 0),
            0u)
      << error;
  // The separate write errors are joined with an Arabic comma.
  EXPECT_NE(error.find("، "), std::string::npos);
  EXPECT_TRUE(launcher->opened().empty());
}

TEST_F(HelpTest, OutsideLinks) {
  struct Case {
    std::string url;
    std::string handed;  // empty: refused with `message`
    std::string message;
  };
  // The refusal shows the URL trimmed.
  auto refused = [](const std::string& shown) {
    return "مخطط مرفوض (يُسمح بـ http/https/mailto/tel و whatsapp://send? فقط): " + shown;
  };
  // Surrounding spaces are trimmed and schemes match in any case. The URL is handed on trimmed but
  // otherwise as given. whatsapp is allowed only in the send? form, and a leading dash is refused.
  const Case cases[] = {
      {"  HTTPS://Example.com/Path?q=1  ", "HTTPS://Example.com/Path?q=1", ""},
      {"http://example.com", "http://example.com", ""},
      {"mailto:info@example.com", "mailto:info@example.com", ""},
      {"tel:+97150000000", "tel:+97150000000", ""},
      {"WhatsApp://send?phone=971500", "WhatsApp://send?phone=971500", ""},
      {"whatsapp://chat?code=1", "", refused("whatsapp://chat?code=1")},
      {"file:///etc/passwd", "", refused("file:///etc/passwd")},
      {"ftp://example.com", "", refused("ftp://example.com")},
      {"javascript:alert(1)", "", refused("javascript:alert(1)")},
      {" data:text/html,x ", "", refused("data:text/html,x")},
      {"-https://x", "", refused("-https://x")},
      {"   ", "", "الرابط فارغ"},
  };
  for (const auto& c : cases) {
    bridge::Outcome out = call("open_external", Json{{"url", c.url}});
    if (c.handed.empty()) {
      EXPECT_EQ(out.error, c.message);
    } else {
      EXPECT_TRUE(out.ok && out.value.is_null()) << c.url << ": " << out.error;
      EXPECT_EQ(launcher->opened().back(), c.handed);
    }
  }
  // Five cases were accepted, and each was handed to the launcher once.
  EXPECT_EQ(launcher->opened().size(), 5u);
  launcher->failure = "xdg-open: Permission denied";
  EXPECT_EQ(failure("open_external", R"({"url": "https://example.com"})"),
            "تعذّر فتح الرابط في تطبيق النظام: xdg-open: Permission denied");
}

TEST_F(HelpTest, SchemeRegistration) {
  // The fake launcher reports only these schemes as registered.
  launcher->registeredSchemes = {"whatsapp", "tg"};
  EXPECT_EQ(ok("is_protocol_registered", R"({"scheme": "whatsapp"})"), true);
  EXPECT_EQ(ok("is_protocol_registered", R"({"scheme": "web+app.x-1"})"), false);
  // These malformed names answer false without being queried, as the launcher's record below
  // shows. web+app.x-1 is well formed, so it is queried and answers false.
  for (const char* odd : {"", "whats app", "x/y", "a;rm -rf", "ج"}) {
    EXPECT_EQ(ok("is_protocol_registered", Json{{"scheme", odd}}), false) << odd;
  }
  EXPECT_EQ(launcher->queried(), (std::vector<std::string>{"whatsapp", "web+app.x-1"}));
}

}  // namespace
}  // namespace qaymora::storage::testing
