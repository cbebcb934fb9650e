/*
 * Shows instrument state in a row of labels held in an array indexed by the field enum. The
 * constructor creates the labels, and the setters format their arguments into one label apiece,
 * independently of each other and in any order.
 */
#include "vna_status_bar.h"

#include "frequency.h"

#include <QLabel>

VNAStatusBar::VNAStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    for (int i = 0; i < FieldCount; ++i) {
        auto* label = new QLabel(this);
        // Texts such as messages may come from files or remote clients:
        // only the two fields made of markup render it.
        label->setTextFormat(Qt::PlainText);
        m_labels[i] = label;
        // The enum order decides the side: fields before DeviceNameField go left, and the rest
        // become permanent widgets, which temporary status messages do not hide.
        if (i < DeviceNameField)
            addWidget(label);
        else
            addPermanentWidget(label);
    }
    m_labels[DiagnosticsField]->setTextFormat(Qt::RichText);
    m_labels[NewVersionField]->setTextFormat(Qt::RichText);
    // Makes the links clickable; the next call has the label open them itself instead of emitting
    // linkActivated.
    m_labels[NewVersionField]->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_labels[NewVersionField]->setOpenExternalLinks(true);
}

void VNAStatusBar::SetChannel(const QString& text)
{
    m_labels[ChannelField]->setText(text);
}

void VNAStatusBar::SetBandwidth(double ifbw, bool averaging, int count, int averaged)
{
    QString text = QStringLiteral(" IFBW:") + getShortFrequencyString(ifbw) + QLatin1Char(' ');
    // The averaged count comes first, although it is the last parameter: 3 sweeps done out of 10
    // reads "- 3/10 ".
    if (averaging)
        text += QStringLiteral("- %1/%2 ").arg(averaged).arg(count);
    m_labels[BandwidthField]->setText(text);
}

void VNAStatusBar::SetCalibrationLabel(const QString& text)
{
    m_labels[CalibrationField]->setText(QLatin1Char(' ') + text + QLatin1Char(' '));
}

void VNAStatusBar::SetContLabel(int mode)
{
    QString text;
    switch (mode) {
    case VNASweepMode::Hold:
        text = tr(" HOLD ");
        break;
    case VNASweepMode::Single:
        text = tr(" SINGLE ");
        break;
    case VNASweepMode::Continuous:
        text = tr(" CONT ");
        break;
    // An unknown mode leaves the text empty, which clears the previous mode from the label.
    default:
        break;
    }
    m_labels[SweepModeField]->setText(text);
}

void VNAStatusBar::SetMessage(const QString& text)
{
    m_labels[MessageField]->setText(text);
}

void VNAStatusBar::SetDeviceName(const QString& name)
{
    m_labels[DeviceNameField]->setText(QLatin1Char(' ') + name + QLatin1Char(' '));
}

void VNAStatusBar::SetDeviceSerial(int serial, int firmware)
{
    // The serial number is padded on the left to 8 characters, so 1234 gets four spaces in front
    // and the field keeps its width.
    m_labels[SerialField]->setText(QString::asprintf(" S/N-%8d  FW-%d ", serial, firmware));
}

void VNAStatusBar::SetReference(VNAReference ref)
{
    // Any value other than the internal reference is shown as external.
    m_labels[ReferenceField]->setText(ref == VNAReferenceInternal ? QStringLiteral(" Ref:INT ")
                                                                  : QStringLiteral(" Ref:EXT "));
}

void VNAStatusBar::SetDiagnostics(double power, double temperature, double fanSpeed, bool warn)
{
    // QString::asprintf formats numbers in the C locale whatever the user's is.
    m_labels[DiagnosticsField]->setText(QString::asprintf("%.2fW <font color=\"%s\"> %.2fC </font> %.2f%%", power,
                                                          warn ? "orange" : "white", temperature, fanSpeed));
}

void VNAStatusBar::SetNewVersionString(const QString& html)
{
    m_labels[NewVersionField]->setText(html);
}

void VNAStatusBar::ClearStatusBar()
{
    for (QLabel* label : m_labels)
        label->clear();
    // Has to follow the loop, which empties this label as well.
    m_labels[DeviceNameField]->setText(tr("No Device Connected"));
}
