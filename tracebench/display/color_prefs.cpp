/*
 * Holds the display colours in memory and moves them to and from one settings group. Construction
 * lays down the dark defaults and then overlays the stored values; nothing is written back until
 * Save is called. The process-wide instance sits behind an atomic pointer, is created on demand
 * under a mutex and goes away in DestroyInstance.
 */
#include "color_prefs.h"

#include "application_settings.h"
#include "vna_lib.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex instanceMutex;
std::atomic<ColorPrefs*> instance{nullptr};

// Keeps the index inside the array: 10 gives 10 % 9 = 1, and -3 gives 0.
int TraceSlot(int index) { return index < 0 ? 0 : index % ColorPrefs::TraceColorCount; }

QString TraceKey(int i) { return QString::asprintf("Trace%d", i); }

} // namespace

ColorPrefs::ColorPrefs(const QString& iniPath) : m_path(iniPath.isEmpty() ? GetPreferencesIniPath() : iniPath)
{
    // Must run before Load, which uses the present colour as the fallback for a missing key.
    LoadDefaultsDark();
    Load();
}

ColorPrefs* ColorPrefs::Get()
{
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished object, without taking the lock.
    ColorPrefs* p = instance.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(instanceMutex);
    // Read again because another thread may have created the instance while this one waited; the
    // mutex already orders this read, so relaxed is enough.
    p = instance.load(std::memory_order_relaxed);
    if (!p) {
        p = new ColorPrefs;
        instance.store(p, std::memory_order_release);
    }
    return p;
}

ColorPrefs* ColorPrefs::Existing() { return instance.load(std::memory_order_acquire); }

void ColorPrefs::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex);
    // The pointer is cleared before the object is deleted, so a later Get builds a new one.
    // Pointers handed out earlier dangle; with no instance this deletes null.
    delete instance.exchange(nullptr, std::memory_order_acq_rel);
}

void ColorPrefs::LoadDefaultsDark()
{
    accent = QColor(QStringLiteral("#19808f"));
    background = QColor(0, 0, 0);
    activeBackground = QColor(20, 20, 30);
    text = QColor(255, 255, 255);
    graticule = QColor(255, 255, 255);
    trace[0] = QColor(255, 255, 0);
    trace[1] = QColor(255, 0, 255);
    trace[2] = QColor(0, 255, 0);
    trace[3] = QColor(0, 255, 255);
    trace[4] = QColor(255, 0, 0);
    trace[5] = QColor(42, 212, 255);
    trace[6] = QColor(181, 137, 0);
    trace[7] = QColor(0, 128, 0);
    trace[8] = QColor(255, 255, 255);
}

void ColorPrefs::LoadDefaultsLight()
{
    accent = QColor(QStringLiteral("#4d6081"));
    background = QColor(255, 255, 255);
    activeBackground = QColor(250, 250, 255);
    text = QColor(0, 0, 0);
    graticule = QColor(0, 0, 0);
    const Qt::GlobalColor palette[TraceColorCount] = {Qt::red,     Qt::green,   Qt::blue,      Qt::cyan,     Qt::magenta,
                                                      Qt::yellow,  Qt::darkRed, Qt::darkGreen, Qt::darkBlue};
    for (int i = 0; i < TraceColorCount; ++i)
        trace[i] = QColor(palette[i]);
}

QColor ColorPrefs::GetTraceColor(int index) const { return trace[TraceSlot(index)]; }

void ColorPrefs::SetTraceColor(int index, QColor color) { trace[TraceSlot(index)] = color; }

void ColorPrefs::Load()
{
    ApplicationSettings s(m_path);
    s.BeginGroup(QStringLiteral("ColorPrefs"));
    // The current colour is the default, so a missing key keeps it; a value
    // that is no colour gives an invalid colour.
    auto read = [&s](const QString& key, QColor& color) {
        color = s.settings.value(key, color).value<QColor>();
    };
    read(QStringLiteral("Accent"), accent);
    read(QStringLiteral("Background"), background);
    read(QStringLiteral("ActiveBackground"), activeBackground);
    read(QStringLiteral("Text"), text);
    read(QStringLiteral("Graticule"), graticule);
    for (int i = 0; i < TraceColorCount; ++i)
        read(TraceKey(i), trace[i]);
    s.EndGroup();
}

// Writes all fourteen colours, unchanged defaults included, so a later Load takes them from the
// file rather than from the built-in set.
void ColorPrefs::Save() const
{
    ApplicationSettings s(m_path);
    s.BeginGroup(QStringLiteral("ColorPrefs"));
    s.settings.setValue(QStringLiteral("Accent"), accent);
    s.settings.setValue(QStringLiteral("Background"), background);
    s.settings.setValue(QStringLiteral("ActiveBackground"), activeBackground);
    s.settings.setValue(QStringLiteral("Text"), text);
    s.settings.setValue(QStringLiteral("Graticule"), graticule);
    for (int i = 0; i < TraceColorCount; ++i)
        s.settings.setValue(TraceKey(i), trace[i]);
    s.EndGroup();
}
