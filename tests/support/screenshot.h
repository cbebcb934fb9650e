#pragma once
// Saves what a widget shows as a PNG under the build folder's
// test-artifacts/ (for a person to open) and checks the picture for the
// faults a glance would catch: an empty (one-colour) image, and a visible
// label or button squeezed below the size its text needs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace screenshot {

inline QString ArtifactDir()
{
    const QString dir = QStringLiteral(TB_TEST_ARTIFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Widgets below w (w included) that are visible but smaller than their text needs.
inline QStringList Squeezed(QWidget* w)
{
    QStringList out;
    QList<QWidget*> all = w->findChildren<QWidget*>();
    all.prepend(w);
    for (QWidget* c : all) {
        if (!c->isVisibleTo(w) && c != w)
            continue;
        const bool label = qobject_cast<QLabel*>(c) != nullptr;
        const auto* button = qobject_cast<QAbstractButton*>(c);
        // Icon-only buttons are sized by their frames, not by a text.
        if (!label && (!button || button->text().isEmpty()))
            continue;
        const QSize need = c->sizeHint();
        if (!need.isValid())
            continue;
        int needHeight = need.height();
        int needWidth = need.width();
        if (auto* l = qobject_cast<QLabel*>(c); l && l->wordWrap()) {
            // A wrapping label needs height for its width, not one line's width.
            needWidth = 0;
            needHeight = l->heightForWidth(l->width());
        }
        if (c->width() < needWidth || c->height() < needHeight)
            out << QStringLiteral("%1 \"%2\" is %3x%4, needs %5x%6")
                       .arg(QString::fromLatin1(c->metaObject()->className()),
                            label ? static_cast<QLabel*>(c)->text() : static_cast<QAbstractButton*>(c)->text())
                       .arg(c->width())
                       .arg(c->height())
                       .arg(needWidth)
                       .arg(needHeight);
    }
    return out;
}

// Grabs w (which must be laid out; it is shown when it is not yet), saves
// <artifacts>/<name>.png and records a test failure for an image of one
// colour or a squeezed label or button. Returns the saved image.
inline QImage SaveAndCheck(QWidget* w, const QString& name)
{
    if (!w->isVisible())
        w->show();
    QApplication::processEvents();
    const QImage img = w->grab().toImage();
    const QString path = ArtifactDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(img.save(path)) << path.toStdString();
    bool oneColour = true;
    const QRgb first = img.isNull() ? 0 : img.pixel(0, 0);
    for (int y = 0; oneColour && y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first) {
                oneColour = false;
                break;
            }
    EXPECT_FALSE(oneColour) << name.toStdString() << ": the picture is one colour";
    for (const QString& s : Squeezed(w))
        ADD_FAILURE() << name.toStdString() << ": " << s.toStdString();
    return img;
}

} // namespace screenshot
