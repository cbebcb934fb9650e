#include "scoped_timer.h"

#include <QDebug>

ScopedTimer::ScopedTimer(const QString& name) : name(name)
{
    timer.start();
}

ScopedTimer::~ScopedTimer()
{
    qDebug() << name << " " << timer.elapsed() << "ms";
}
