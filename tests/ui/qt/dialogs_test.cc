/*
 * Checks the Qt message boxes and file choosers, and the conversion of message bytes into text
 * that can be shown. Where only settings matter, a box or dialog is built and inspected directly.
 * A full choice goes through Answer, which lets a callback act on the open dialog and hands back
 * what the chooser returned. A chooser keeps its last path between runs, so one test opens the
 * same chooser twice and another gives it a path beforehand.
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
  // A window exists while the boxes are made, so the null parent checked below shows that a box
  // does not attach itself to it.
  FormWidget window(std::make_unique<test::FakeChooser>(), std::make_unique<test::FakeChooser>(),
                    std::make_unique<QtMessageBoxes>());
  const auto simple = MakeSimpleMessageBox("Completed!");
  EXPECT_EQ(simple->windowTitle(), "Vexmora");
  EXPECT_EQ(simple->icon(), QMessageBox::NoIcon);
  // With no buttons at all, both sides of the next two comparisons would be null and still match,
  // so the count is asserted first.
  ASSERT_EQ(simple->buttons().size(), 1);
  EXPECT_EQ(simple->defaultButton(), simple->button(QMessageBox::Ok));
  EXPECT_EQ(simple->escapeButton(), simple->button(QMessageBox::Ok));
  EXPECT_EQ(simple->parentWidget(), nullptr);

  const auto error = MakeErrorBox("File not found.");
  EXPECT_EQ(error->windowTitle(), "Vexmora");
  EXPECT_EQ(error->icon(), QMessageBox::Critical);
  EXPECT_EQ(error->text(), "File not found.");
  ASSERT_EQ(error->buttons().size(), 1);

  error->show();
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  // QRect rounds its centre to whole pixels, which can cost one pixel on each axis, hence a
  // distance of up to 2.
  EXPECT_LE((error->frameGeometry().center() - centre).manhattanLength(), 2);
  error->hide();
}

// The dialogs take the desktop's font, not the window's small fixed one.
TEST(FileChoosers, UseTheDesktopsFont) {
  QWidget parent;
  parent.setFont(QApplication::font());
  QtFileChooser chooser(layout::kOpenDlgFilterName, nullptr, &parent);
  const auto dialog = chooser.MakeDialog();
  EXPECT_EQ(dialog->font(), DesktopFont());
  // If both fonts had the same size, the check above could pass with the wrong one.
  EXPECT_NE(QApplication::font().pixelSize(), DesktopFont().pixelSize());
}

// Answers the dialog that `chooser` opens, from inside its modal loop.
std::optional<std::string> Answer(QtFileChooser& chooser, const std::function<void(QFileDialog&)>& act) {
  // Execute blocks until the dialog closes, so the action must be queued before the call and runs
  // once the modal loop turns. The callback has to accept or reject the dialog, or Execute would
  // not return.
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
  const auto configured = chooser.MakeDialog();
  EXPECT_EQ(configured->nameFilters(), QStringList{"List of binary files (*.LST)"});
  // AnyFile lets the user name a file that does not exist yet.
  EXPECT_EQ(configured->fileMode(), QFileDialog::AnyFile);

  const auto first = Answer(chooser, [&](QFileDialog& dialog) {
    dialog.selectFile(QPath("fw"));
    // QFileDialog makes accept() protected; calling it through QDialog, where it is public, still
    // reaches the override.
    static_cast<QDialog&>(dialog).accept();
  });
  ASSERT_TRUE(first.has_value());
  // The typed "fw" has no suffix, so the default extension completes it to "fw.lst".
  EXPECT_EQ(*first, Path("fw.lst"));

  QStringList offered;
  const auto second = Answer(chooser, [&](QFileDialog& dialog) {
    offered = dialog.selectedFiles();
    dialog.reject();
  });
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(offered, QStringList{QPath("fw.lst")});
  // Cancelling returns no value but leaves the remembered path as it was.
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
  // The null second argument means no default extension, so "absent" comes back without a suffix.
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
  // E9 followed by a full stop is not a UTF-8 sequence, so the byte becomes the character U+00E9,
  // which the expected text spells as C3 A9.
  EXPECT_EQ(ShownText("'fw\xE9.bin' is a part of fw.lst"), QString::fromUtf8("'fw\xC3\xA9.bin' is a part of fw.lst"));
  // Valid and invalid bytes mix here: the pair C3 A9 stays one character, while the lone FF
  // becomes U+00FF.
  EXPECT_EQ(ShownText("caf\xC3\xA9 \xFF"), QString::fromUtf8("caf\xC3\xA9 \xC3\xBF"));
}

}  // namespace
}  // namespace vexmora::ui::qt
