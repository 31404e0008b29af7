/*
 * Runs the real Qt message boxes and file dialogs, and checks how they look and what they return.
 * Modal loops would block a test, so the answer is arranged before the loop starts: BoxAnswerer
 * filters the application's events and queues a click on OK, while Answer sets a zero timer that
 * acts on the open dialog. Boxes and dialogs are also built without being run, to read their
 * settings. The last test covers the conversion of message bytes to text.
 */
#include "ui/qt/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/qt/qt_form.h"
#include "ui/qt/qt_text.h"
#include "../../test_util.h"
#include "../fakes.h"
#include "ui_test_util.h"

namespace vexmora::ui::qt {
namespace {

TEST(MessageBoxes, CarryTheProgramTitleAndOneOkButton) {
  // A window exists while the boxes are made, so the null parent checked below does not merely
  // come from there being none.
  FormWidget window(std::make_unique<test::FakeChooser>(), std::make_unique<test::FakeChooser>(),
                    std::make_unique<QtMessageBoxes>());
  const auto simple = MakeSimpleMessageBox("Completed!");
  EXPECT_EQ(simple->windowTitle(), "Vexmora");
  EXPECT_EQ(simple->icon(), QMessageBox::NoIcon);
  ASSERT_EQ(simple->buttons().size(), 1);
  // The default button takes Enter and the escape button takes Escape or closing the box, so both
  // keys end at OK.
  EXPECT_EQ(simple->defaultButton(), simple->button(QMessageBox::Ok));
  EXPECT_EQ(simple->escapeButton(), simple->button(QMessageBox::Ok));
  EXPECT_EQ(simple->parentWidget(), nullptr);

  const auto warning = MakeWarningBox("Completed!\n\n1 line is not an S-record");
  EXPECT_EQ(warning->windowTitle(), "Vexmora");
  EXPECT_EQ(warning->icon(), QMessageBox::Warning);
  ASSERT_EQ(warning->buttons().size(), 1);
  EXPECT_EQ(warning->defaultButton(), warning->button(QMessageBox::Ok));
  EXPECT_EQ(warning->escapeButton(), warning->button(QMessageBox::Ok));

  const auto error = MakeErrorBox("File not found.");
  EXPECT_EQ(error->windowTitle(), "Vexmora");
  EXPECT_EQ(error->icon(), QMessageBox::Critical);
  EXPECT_EQ(error->text(), "File not found.");
  ASSERT_EQ(error->buttons().size(), 1);

  error->show();
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  // The centre of an even size falls between two pixels, so a distance of 2 over both axes
  // together is allowed.
  EXPECT_LE((error->frameGeometry().center() - centre).manhattanLength(), 2);
  error->hide();
}

// Each box as it shows: its icon, title and text; then OK, from inside its modal loop.
class BoxAnswerer : public QObject {
 public:
  // A filter on the application sees the events of boxes that the test has no pointer to.
  BoxAnswerer() { qApp->installEventFilter(this); }
  ~BoxAnswerer() override { qApp->removeEventFilter(this); }
  struct Seen {
    QMessageBox::Icon icon;
    std::string title;
    std::string text;
  };
  std::vector<Seen> seen;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(target);
    if (box != nullptr && event->type() == QEvent::Show) {
      seen.push_back({box->icon(), box->windowTitle().toStdString(), box->text().toStdString()});
      // Show arrives before the box's modal loop runs, so the click is queued for that loop. With
      // the box as context, the call is dropped if the box is gone.
      QMetaObject::invokeMethod(box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
    }
    // False lets the event go on to the box, which still has to show itself.
    return false;
  }
};

class QtBoxesTest : public vexmora::test::TempDirTest {};

// The real boxes of a run over two files: each names its file, and the one with findings warns.
TEST_F(QtBoxesTest, FindingsWarnAndSeveralFilesEachNameTheirOwn) {
  FormWidget window(std::make_unique<test::FakeChooser>(), std::make_unique<test::FakeChooser>(),
                    std::make_unique<QtMessageBoxes>());
  vexmora::test::WriteFile(Path("clean.shx"), test::SmallFlashFile());
  vexmora::test::WriteFile(Path("odd.shx"), test::FlashFileWithFindings());
  BoxAnswerer answerer;
  window.form().OpenFiles({Path("clean.shx"), Path("odd.shx")});
  window.form().OpenFiles({Path("odd.shx")});
  // Both calls return after their boxes are closed, so the first two entries come from the
  // two-file run and the third from the single file.
  ASSERT_EQ(answerer.seen.size(), 3u);
  EXPECT_EQ(answerer.seen[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(answerer.seen[0].text, Path("clean.shx") + ": Completed!");
  EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Warning);
  EXPECT_EQ(answerer.seen[1].text, Path("odd.shx") + ": " + test::CompletedWithFindings());
  EXPECT_EQ(answerer.seen[2].icon, QMessageBox::Warning);
  EXPECT_EQ(answerer.seen[2].text, test::CompletedWithFindings()) << "one file: as before";
  for (const auto& box : answerer.seen) EXPECT_EQ(box.title, "Vexmora");
}

// The dialogs take the desktop's font, not the window's small fixed one.
TEST(FileChoosers, UseTheDesktopsFont) {
  QWidget parent;
  // Setting the font on the parent gives the dialog one to inherit, which it must not do.
  parent.setFont(QApplication::font());
  QtFileChooser chooser(layout::kOpenDlgFilterName, nullptr, &parent);
  const auto dialog = chooser.MakeDialog();
  EXPECT_EQ(dialog->font(), DesktopFont());
  // If the two sizes were equal, the check above could pass with the wrong font.
  EXPECT_NE(QApplication::font().pixelSize(), DesktopFont().pixelSize());
}

// Answers the dialog that `chooser` opens, from inside its modal loop.
std::optional<std::string> Answer(QtFileChooser& chooser, const std::function<void(QFileDialog&)>& act) {
  // The timer fires inside the loop that Execute starts. It refers to locals of this call, so it
  // has to run before Execute returns.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no dialog open";
      return;
    }
    act(*dialog);
  });
  return chooser.Execute();
}

class QtFileChooserTest : public vexmora::test::TempDirTest {
 protected:
  QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }
};

TEST_F(QtFileChooserTest, ListChooserCompletesTheSuffixAndOffersItsLastPath) {
  vexmora::test::WriteFile(Path("fw.lst"), "x");
  QtFileChooser chooser(layout::kOpen2FilterName, layout::kOpen2DefaultExt, nullptr);
  // MakeDialog gives the configured dialog without running it, so its filter and mode can be read
  // directly.
  const auto configured = chooser.MakeDialog();
  EXPECT_EQ(configured->nameFilters(), QStringList{"List of binary files (*.LST)"});
  EXPECT_EQ(configured->fileMode(), QFileDialog::AnyFile);

  const auto first = Answer(chooser, [&](QFileDialog& dialog) {
    dialog.selectFile(QPath("fw"));
    // QFileDialog keeps accept protected. Calling it through QDialog is allowed and still reaches
    // the file dialog's own override, which adds the suffix: "fw" becomes "fw.lst".
    static_cast<QDialog&>(dialog).accept();
  });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, Path("fw.lst"));

  QStringList offered;
  const auto second = Answer(chooser, [&](QFileDialog& dialog) {
    // Read before anything is selected, so this is what the chooser itself put forward.
    offered = dialog.selectedFiles();
    dialog.reject();
  });
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(offered, QStringList{QPath("fw.lst")});
  // Cancelling returns no path but leaves the remembered one in place.
  EXPECT_EQ(chooser.last_path(), QPath("fw.lst"));
}

// A flash file opened from the desktop is offered next, as if it had been picked.
TEST_F(QtFileChooserTest, OffersAFileOpenedWithoutIt) {
  vexmora::test::WriteFile(Path("fw.shx"), "x");
  QtFileChooser chooser(layout::kOpenDlgFilterName, nullptr, nullptr);
  chooser.Remember(Path("fw.shx"));
  QStringList offered;
  Answer(chooser, [&](QFileDialog& dialog) {
    offered = dialog.selectedFiles();
    dialog.reject();
  });
  EXPECT_EQ(offered, QStringList{QPath("fw.shx")});
}

TEST_F(QtFileChooserTest, FlashChooserAcceptsAMissingFileAsTyped) {
  // With no default extension the typed name comes back unchanged, and a file that does not exist
  // is still accepted.
  QtFileChooser chooser(layout::kOpenDlgFilterName, nullptr, nullptr);
  const auto chosen = Answer(chooser, [&](QFileDialog& dialog) {
    dialog.selectFile(QPath("absent"));
    static_cast<QDialog&>(dialog).accept();
  });
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, Path("absent"));
}

// A message may name a file whose name is not UTF-8: every byte still shows.
TEST(ShownText, KeepsEveryByteThatIsNotUtf8AsOneCharacter) {
  // The byte E9 before a full stop is no valid UTF-8 sequence, so it shows as U+00E9, which is C3
  // A9 in UTF-8.
  EXPECT_EQ(ShownText("'fw\xE9.bin' is a part of fw.lst"), QString::fromUtf8("'fw\xC3\xA9.bin' is a part of fw.lst"));
  // Valid sequences are kept beside stray bytes: C3 A9 stays one character, and the lone FF
  // becomes U+00FF, written C3 BF.
  EXPECT_EQ(ShownText("caf\xC3\xA9 \xFF"), QString::fromUtf8("caf\xC3\xA9 \xC3\xBF"));
}

}  // namespace
}  // namespace vexmora::ui::qt
