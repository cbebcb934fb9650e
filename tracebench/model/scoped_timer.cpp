/*
 * Starts the clock on construction; the destructor logs the elapsed time.
 */
#include "scoped_timer.h"

#include <QDebug>

ScopedTimer::ScopedTimer(const QString& name) : m_name(name)
{
    m_timer.start();
}

ScopedTimer::~ScopedTimer()
{
    qDebug() << m_name << " " << m_timer.elapsed() << "ms";
}
