/*
 * Reads a mode sheet, collects the variables it declares, lays the accent colours over them, fills
 * them into the base sheet and installs the result on the application. SetMode runs this chain in
 * order, and the variables table is the state its steps share. A sheet that cannot be opened ends
 * the chain, and the application keeps the style sheet it had.
 */
#include "style_manager.h"

#include "color_prefs.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// The file's text up to its first NUL byte; null when it cannot be opened.
QString ReadSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

} // namespace

void StyleManager::SetMode(int mode, bool quiet)
{
    const QString path = mode == 2 ? QStringLiteral(":resources/style_sheet_dark.css")
                                   : QStringLiteral(":resources/style_sheet_light.css");
    const QString text = ReadSheet(path);
    if (text.isNull())
        return;
    // The accents go in after the sheet's own variables, so they win over a value the sheet
    // declares under the same name.
    IngestStyleVariables(text);
    SetAccentColor(mode);
    Update(quiet);
}

void StyleManager::IngestStyleVariables(const QString& text)
{
    static const QRegularExpression root(QStringLiteral(":root {[^}]*}"));
    const QRegularExpressionMatch m = root.match(text);
    if (!m.hasMatch())
        return;
    // From ":root { --a: 1px; --b: 2px; }" this leaves "--a: 1px; --b: 2px;". The empty piece
    // after the last semicolon has no colon and is skipped below.
    QString block = m.captured(0);
    block.chop(1);
    block = block.mid(block.indexOf(QLatin1Char('{')) + 1).trimmed();
    const QStringList parts = block.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.trimmed().split(QLatin1Char(':'));
        if (pieces.size() < 2)
            continue;
        // Values such as url(:resources/x.png) hold a colon of their own.
        variables[pieces.first().trimmed()] = pieces.mid(1).join(QLatin1Char(':')).trimmed();
    }
}

void StyleManager::SetAccentColor(int mode)
{
    const QColor a = ColorPrefs::Get()->accent;
    if (mode == 1) {
        // darker(n) divides the HSV value by n / 100, so 115 turns a value of 230 into 200.
        variables[QStringLiteral("--accent-1")] = a.darker(180).name();
        variables[QStringLiteral("--accent-2")] = a.darker(115).name();
        variables[QStringLiteral("--accent-3")] = a.name();
        // Keeps only the accent's hue, at low saturation and high brightness, for a pale tint.
        variables[QStringLiteral("--accent-4")] = QColor::fromHsv(a.hue(), 20, 235, 255).name();
    } else {
        variables[QStringLiteral("--accent-1")] = a.name();
        variables[QStringLiteral("--accent-2")] = a.darker(165).name();
        variables[QStringLiteral("--accent-3")] = a.darker(180).name();
        variables[QStringLiteral("--accent-4")] = QStringLiteral("#222222");
    }
}

void StyleManager::Update(bool quiet)
{
    const QString base = ReadSheet(QStringLiteral(":resources/style_sheet_base.css"));
    if (base.isNull())
        return;
    ApplyStylesheet(GenerateStylesheet(base), quiet);
}

QString StyleManager::GenerateStylesheet(const QString& base) const
{
    // A name with no entry in the table stays in the sheet as its var() text.
    QString sheet = base;
    // The closing parenthesis is part of the pattern, so "--controls-tone-1"
    // never matches inside "var(--controls-tone-10)".
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
        sheet.replace(QStringLiteral("var(") + it.key() + QLatin1Char(')'), it.value(), Qt::CaseSensitive);
    return sheet;
}

void StyleManager::ApplyStylesheet(const QString& sheet, bool quiet)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    auto* box = new QMessageBox;
    box->setWindowTitle(QCoreApplication::translate("StyleManager", "Styles"));
    box->setText(QCoreApplication::translate("StyleManager", "Loading style.."));
    box->setModal(true);
    // Without this the box would get an "OK" button when shown.
    box->setStandardButtons(QMessageBox::NoButton);
    if (!quiet) {
        box->show();
        // Lets the box paint first, since setStyleSheet holds up the event loop until it returns.
        QCoreApplication::processEvents();
    }
    if (app)
        app->setStyleSheet(sheet);
    if (!quiet)
        box->done(0);
    delete box;
}

// Must stay outside any namespace: Q_INIT_RESOURCE declares the function it calls, and inside one
// that declaration would name a different function.
void InitStyleResources() { Q_INIT_RESOURCE(style); }
