/*
 * Turns two JSON files, a highlighter and a colour scheme, into a TLuaEditorLook and builds a
 * Scintilla editor from it. Loading and parsing report failure inside the look: error holds the
 * text, and valid is set only at the end of a full parse. Without valid, createLuaEditor makes a
 * plain editor with just the font. The error-line functions rely on the marker, indicator and
 * property which createLuaEditor sets up, so they are meant for editors made here.
 */
#include "lua/gui/luaeditor.h"

#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <Qsci/qscilexerlua.h>
#include <Qsci/qsciscintilla.h>

namespace {

constexpr int kErrorMarker = 8;
// Above 0 to 7, the indicators Scintilla leaves to lexers.
constexpr int kErrorIndicator = 9;
// The line is kept as a dynamic property of the widget, so no editor subclass is needed; -1 means
// none.
const char kErrorLineProperty[] = "brimloErrorLine";

// The lexer with its keyword sets taken from the highlighter file.
class TLuaLexer final : public QsciLexerLua
{
public:
    TLuaLexer(QHash<int, QByteArray> sets, QObject *parent) : QsciLexerLua(parent), m_sets(std::move(sets)) {}
    const char *keywords(int set) const override
    {
        // A set absent from the file falls back to the built-in Lua words, while one given as an
        // empty list yields an empty string and so no words.
        const auto it = m_sets.constFind(set);
        return it == m_sets.constEnd() ? QsciLexerLua::keywords(set) : it->constData();
    }

private:
    // Owns the bytes that keywords() hands out as raw pointers, so it must not change while the
    // lexer lives.
    QHash<int, QByteArray> m_sets;
};

bool readFile(const QString &path, QByteArray &out, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    out = f.readAll();
    return true;
}

bool parseJson(const QByteArray &bytes, const QString &name, QJsonObject &out, QString &error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    // Valid JSON with an array at the top is refused too; the parser reports no error then, so the
    // text is supplied here.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = name + QStringLiteral(": ") + (pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not an object"));
        return false;
    }
    out = doc.object();
    return true;
}

QColor colorOf(const QJsonValue &v)
{
    // An invalid colour means "not given": a missing key, a non-string and an unreadable name all
    // end this way, and callers test isValid().
    return v.isString() ? QColor(v.toString()) : QColor();
}

} // namespace

TLuaEditorLook loadLuaEditorLook(const QString &programDir, const QString &scheme)
{
    TLuaEditorLook look;
    QByteArray hl, colors;
    // Joined without a separator, so programDir must end in one: "/app/" gives
    // "/app/Highlighters/Lua.json".
    const QString hlPath = programDir + QStringLiteral("Highlighters/Lua.json");
    const QString colorsPath = programDir + QStringLiteral("Colors/") + scheme;
    // Stops at the first failure, so the error names that file and is not overwritten by the
    // second read.
    if (!readFile(hlPath, hl, look.error) || !readFile(colorsPath, colors, look.error))
        return look;
    return parseLuaEditorLook(hl, colors, hlPath, colorsPath);
}

TLuaEditorLook parseLuaEditorLook(const QByteArray &hlBytes, const QByteArray &colorBytes, const QString &hlName,
                                  const QString &colorsName)
{
    TLuaEditorLook look;
    QJsonObject hl, colors;
    if (!parseJson(hlBytes, hlName, hl, look.error) || !parseJson(colorBytes, colorsName, colors, look.error))
        return look;

    // Highlighter: keyword sets by lexer set number, and which element each lexer style is.
    const QJsonObject sets = hl.value(QStringLiteral("keywordSets")).toObject();
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        bool ok = false;
        const int set = it.key().toInt(&ok);
        // The lexer asks for sets 1 to 9 only.
        if (!ok || set < 1 || set > 9 || !it.value().isArray()) {
            look.error = hlName + QStringLiteral(": keyword set ") + it.key() + QStringLiteral(" is not a word list");
            return look;
        }
        // Scintilla takes a keyword set as one space-separated string: key "1" with ["and",
        // "break"] is stored as set 1, "and break".
        QStringList words;
        for (const QJsonValue &w : it.value().toArray())
            words << w.toString();
        look.keywordSets.insert(set, words.join(u' ').toUtf8());
    }
    const QJsonObject elements = hl.value(QStringLiteral("styles")).toObject();
    const QJsonObject scheme_ = colors.value(QStringLiteral("elements")).toObject();
    // toObject() gives an empty object for a missing or wrongly typed section, so both cases end
    // here.
    if (elements.isEmpty() || scheme_.isEmpty()) {
        look.error = hlName + QStringLiteral(" or ") + colorsName + QStringLiteral(": no styles");
        return look;
    }
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        bool ok = false;
        const int style = it.key().toInt(&ok);
        // Two lookups: the highlighter maps a style number to an element name, and the scheme maps
        // that name to colours. An entry that fails either is skipped and keeps the base look,
        // whereas a bad keyword set refuses the whole file.
        const QJsonObject c = scheme_.value(it.value().toString()).toObject();
        // Lexer styles are numbered below 128 (the rest are the editor's own).
        if (!ok || style < 0 || style > 127 || c.isEmpty())
            continue;
        TLuaEditorLook::Style s;
        s.fore = colorOf(c.value(QStringLiteral("foreground")));
        s.back = colorOf(c.value(QStringLiteral("background")));
        s.bold = c.value(QStringLiteral("bold")).toBool();
        s.italic = c.value(QStringLiteral("italic")).toBool();
        look.styles.insert(style, s);
    }
    const QJsonObject editor = colors.value(QStringLiteral("editor")).toObject();
    if (QColor c = colorOf(editor.value(QStringLiteral("background"))); c.isValid())
        look.paper = c;
    if (QColor c = colorOf(editor.value(QStringLiteral("foreground"))); c.isValid())
        look.text = c;
    // Unlike paper and text, this is assigned even when invalid; createLuaEditor then leaves the
    // caret line unhighlighted.
    look.caretLine = colorOf(editor.value(QStringLiteral("currentLine")));
    look.valid = true;
    return look;
}

QsciScintilla *createLuaEditor(const TLuaEditorLook &look, QWidget *parent)
{
    auto *ed = new QsciScintilla(parent);
    ed->setUtf8(true);
    ed->setMarginType(0, QsciScintilla::NumberMargin);
    // The width is given as a sample text: room for five digits.
    ed->setMarginWidth(0, QStringLiteral("00000"));
    ed->setAutoIndent(true);
    ed->setTabWidth(4);
    ed->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    QFont font(look.fontFamily);
    font.setStyleHint(QFont::Monospace);
    // Qt needs a size above zero; otherwise its default stays.
    if (look.fontSize > 0)
        font.setPointSize(look.fontSize);
    if (look.valid) {
        // setLexer does not take ownership, so the editor as parent is what deletes the lexer.
        auto *lexer = new TLuaLexer(look.keywordSets, ed);
        lexer->setDefaultFont(font);
        // Style -1 addresses all styles. These base values must come before the loop, or they
        // would wipe out the single styles set there.
        lexer->setFont(font, -1);
        lexer->setDefaultPaper(look.paper);
        lexer->setDefaultColor(look.text);
        lexer->setPaper(look.paper, -1);
        lexer->setColor(look.text, -1);
        for (auto it = look.styles.begin(); it != look.styles.end(); ++it) {
            if (it->fore.isValid())
                lexer->setColor(it->fore, it.key());
            if (it->back.isValid())
                lexer->setPaper(it->back, it.key());
            // A fresh copy for each style, so bold or italic does not carry over to the next.
            QFont f = font;
            f.setBold(it->bold);
            f.setItalic(it->italic);
            lexer->setFont(f, it.key());
        }
        ed->setLexer(lexer);
        if (look.caretLine.isValid()) {
            ed->setCaretLineVisible(true);
            ed->setCaretLineBackgroundColor(look.caretLine);
        }
    } else {
        ed->setFont(font);
    }
    // Error line: silver behind, navy text.
    ed->markerDefine(QsciScintilla::Background, kErrorMarker);
    ed->setMarkerBackgroundColor(QColor(0xC0, 0xC0, 0xC0), kErrorMarker);
    ed->indicatorDefine(QsciScintilla::TextColorIndicator, kErrorIndicator);
    ed->setIndicatorForegroundColor(QColor(0x00, 0x00, 0x80), kErrorIndicator);
    // An unset property would read as 0, which is the first line.
    ed->setProperty(kErrorLineProperty, -1);
    return ed;
}

void markErrorLine(QsciScintilla *ed, int line)
{
    // The old mark goes first, so at most one line is marked and an invalid line such as -1 simply
    // clears it.
    ed->markerDeleteAll(kErrorMarker);
    ed->clearIndicatorRange(0, 0, qMax(0, ed->lines() - 1), ed->lineLength(qMax(0, ed->lines() - 1)), kErrorIndicator);
    // Lines count from 0: with 10 lines, 9 is the last one marked and 10 only clears.
    if (line < 0 || line >= ed->lines()) {
        ed->setProperty(kErrorLineProperty, -1);
        return;
    }
    ed->markerAdd(line, kErrorMarker);
    ed->fillIndicatorRange(line, 0, line, ed->lineLength(line), kErrorIndicator);
    ed->setProperty(kErrorLineProperty, line);
}

int markedErrorLine(const QsciScintilla *ed)
{
    // The number recorded by the last markErrorLine call, not a search for the marker, so it does
    // not follow later edits.
    return ed->property(kErrorLineProperty).toInt();
}

int styleAt(QsciScintilla *ed, int pos)
{
    // The position counts bytes, not characters: in this UTF-8 editor a Chinese character usually
    // takes three.
    return int(ed->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
}
