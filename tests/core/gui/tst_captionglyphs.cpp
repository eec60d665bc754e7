#include <QTemporaryDir>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/tree_mannodew.h"
#include "core/helpers/inifile.h"
#include "core/modules/global_msgdef.h"
#include "tests/fixtures/captionglyphs.h"
#include "tests/fixtures/testdb.h"

// The console's captions are Chinese: on a machine with the fonts of scripts/install-deps they
// are drawn as text, not as missing-glyph boxes.
class TestCaptionGlyphs final : public QObject
{
    Q_OBJECT

private slots:
    void missingGlyphIsDetected();
    void mainWindowCaptionsAreText();
    void nodeDialogCaptionsAreText();
};

// The check itself: a private-use character has no glyph in any font, and is caught.
void TestCaptionGlyphs::missingGlyphIsDetected()
{
    QVERIFY(!captionglyphs::drawnAsText(QString(QChar(0xE000)), QFont()));
    QVERIFY(captionglyphs::drawnAsText(QStringLiteral("tarnex"), QFont()));
}

void TestCaptionGlyphs::mainWindowCaptionsAreText()
{
    QTemporaryDir dir(QStringLiteral(BRIMLO_TEST_TMP "/captions-XXXXXX"));
    QVERIFY(dir.isValid());
    IniFile ini(dir.filePath(QStringLiteral("brimlo.ini")));
    testdb::ConsoleDb db(QStringLiteral("tst_captionglyphs"));
    QVERIFY(db.db().isOpen());
    TCashDbserivce service;
    service.setSqlConnection(db.db());
    InitPool();
    {
        TbrimlowServices services;
        services.ini = &ini;
        services.trayAvailable = [] { return false; };
        services.mayFlushNeighbours = [] { return false; };
        services.starter = [](const QString &, const QStringList &, const QString &) { return true; };
        Tbrimlow w(std::move(services));
        // The tree and the list as a first run shows them: the seeded root category, no modules.
        auto *tree = new TCashDbTreeView(&service);
        tree->installContextActions();
        tree->ReloadTree();
        w.setTreeWidget(tree);
        TCashDbListView_ModulebyUnit::installInto(w, &service, nullptr);
        w.resize(900, 560);
        QCOMPARE(captionglyphs::boxedCaptions(w), QStringList());
        QVERIFY(captionglyphs::saveScreenshotIfAsked(w));
    }
    FreePool();
}

void TestCaptionGlyphs::nodeDialogCaptionsAreText()
{
    Ttree_mannodew form;
    TTreeNodeDataClass data;
    data.ParentNodeName = QStringLiteral("设备管理");
    form.Buildintf(&data, mnm_new);
    QCOMPARE(captionglyphs::boxedCaptions(form), QStringList());
}

QTEST_MAIN(TestCaptionGlyphs)
#include "tst_captionglyphs.moc"
