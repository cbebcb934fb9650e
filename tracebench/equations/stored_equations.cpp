#include "stored_equations.h"

#include <algorithm>
#include <vector>

#include "application_settings.h"

namespace {

const QString kArray = QStringLiteral("Equations");
const QString kText = QStringLiteral("S");

} // namespace

QStringList LoadStoredEquations(const QString& iniPath)
{
    ApplicationSettings settings(iniPath);
    const int size = settings.BeginReadArray(kArray);
    // A damaged file may claim any size: only the elements present are
    // visited, and a run of absent ones stands for one empty text (all of
    // them would read empty, and repeats are dropped).
    std::vector<int> present;
    for (const QString& group : settings.settings.childGroups()) {
        bool ok = false;
        const int element = group.toInt(&ok);
        if (ok && element >= 1 && element <= size)
            present.push_back(element - 1);
    }
    std::sort(present.begin(), present.end());

    QStringList texts;
    const auto keep = [&texts](const QString& text) {
        if (!texts.contains(text))
            texts.append(text);
    };
    int next = 0;
    for (int i : present) {
        if (i > next)
            keep(QString());
        settings.SetArrayIndex(i);
        keep(settings.Load(kText).toString());
        next = i + 1;
    }
    if (next < size)
        keep(QString());
    settings.EndArray();
    return texts;
}

bool SaveStoredEquations(const QString& iniPath, const QStringList& equations)
{
    ApplicationSettings settings(iniPath);
    settings.Remove(kArray);
    settings.BeginWriteArray(kArray, equations.size());
    for (int i = 0; i < equations.size(); ++i) {
        settings.SetArrayIndex(i);
        settings.Save(kText, equations.at(i));
    }
    settings.EndArray();
    return settings.Sync() == QSettings::NoError;
}
