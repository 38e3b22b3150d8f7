/*
 * Reads the command line, collects the host's interfaces and shows them in a read-only table. The
 * results of the static parseArguments() and hostInterfaces() are meant for the constructor, which
 * fills the table once; nothing refreshes it later. Texts that depend on the language are set in
 * retranslate(), which runs near the end of construction and again on a language change.
 */
#include "NetworkCardTool.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

NetworkCardTool::Options NetworkCardTool::parseArguments(const QStringList& arguments)
{
    Options options;
    // The first argument is the program.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // An option without a value, such as a final "-l", falls through to the error branch. Only
        // the first bad argument is kept, and parsing goes on after it.
        if ((argument == QLatin1String("-l") || argument == QLatin1String("-n")) && i + 1 < arguments.size()) {
            // The reference argument still names the option after i has moved on to its value. A
            // language value other than "1" counts as 0.
            const QString value = arguments[++i];
            if (argument == QLatin1String("-n"))
                options.cardId = value;
            else
                options.language = value == QLatin1String("1") ? 1 : 0;
        } else if (options.error.isEmpty()) {
            options.error = argument;
        }
    }
    return options;
}

QList<NetworkCardTool::Interface> NetworkCardTool::hostInterfaces()
{
    QList<Interface> list;
    for (const QNetworkInterface& n : QNetworkInterface::allInterfaces()) {
        Interface i;
        i.name = n.name();
        i.mac = n.hardwareAddress();
        // Other addresses are skipped; an interface without IPv4 stays in the list with no
        // address.
        for (const QNetworkAddressEntry& entry : n.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                i.ipv4 << entry.ip().toString() + QLatin1Char('/') + entry.netmask().toString();
        i.mtu = n.maximumTransmissionUnit();
        i.up = n.flags().testFlag(QNetworkInterface::IsUp);
        i.running = n.flags().testFlag(QNetworkInterface::IsRunning);
        list << i;
    }
    return list;
}

NetworkCardTool::NetworkCardTool(const QList<Interface>& interfaces, const QString& cardId, QWidget* parent)
    : QWidget(parent), m_interfaces(interfaces), m_cardId(cardId)
{
    setObjectName(QStringLiteral("NetworkCardTool"));
    resize(760, 320);
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_table = new QTableWidget(interfaces.size(), 5, this);
    m_table->setObjectName(QStringLiteral("tableInterfaces"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lbNote"));
    m_note->setWordWrap(true);
    // Plain text, because the note can contain the card id from the command line, which must not
    // be read as markup.
    m_note->setTextFormat(Qt::PlainText);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    layout->addWidget(m_title);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);

    for (int row = 0; row < interfaces.size(); ++row) {
        const Interface& i = interfaces[row];
        // An MTU that is not above 0 is shown as an empty cell.
        const QString texts[] = {i.name, i.mac, i.ipv4.join(QStringLiteral(", ")),
                                 i.mtu > 0 ? QString::number(i.mtu) : QString()};
        for (int column = 0; column < 4; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(texts[column]));
        // The link cell gets its text in retranslate(), which expects an item in each row.
        m_table->setItem(row, 4, new QTableWidgetItem);
        // The id may be an interface name, compared exactly, or a MAC address in upper or lower
        // case. If several rows match, the last one wins.
        if (!cardId.isEmpty() && (i.name == cardId || i.mac.compare(cardId, Qt::CaseInsensitive) == 0))
            m_cardRow = row;
    }
    if (m_cardRow >= 0)
        m_table->selectRow(m_cardRow);
    // Runs after m_cardRow is known, since the note depends on it, and before the columns are
    // fitted to their texts.
    retranslate();
    m_table->resizeColumnsToContents();
}

int NetworkCardTool::selectedRow() const
{
    // The row found at construction; it does not follow a later selection by the user.
    return m_cardRow;
}

QString NetworkCardTool::noteText() const
{
    return m_note->text();
}

QString NetworkCardTool::linkText(const Interface& i) const
{
    // An interface that is not up is shown as down whatever its running flag says.
    if (!i.up)
        return tr("Down");
    return i.running ? tr("Up") : tr("Up, no link");
}

void NetworkCardTool::retranslate()
{
    setWindowTitle(tr("NIC Property Settings"));
    m_title->setText(tr("Network interfaces of this computer"));
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("MAC address"), tr("IPv4 addresses / masks"), tr("MTU"),
                                        tr("Link")});
    // Relies on table rows standing in the order of m_interfaces, so the table must not be sorted.
    for (int row = 0; row < m_interfaces.size(); ++row)
        m_table->item(row, 4)->setText(linkText(m_interfaces[row]));
    QString note = tr("Shown only: change these settings with the system's network settings.");
    if (!m_cardId.isEmpty() && m_cardRow < 0)
        note = tr("The card \"%1\" is not a network interface of this computer.").arg(m_cardId) + QLatin1Char('\n') +
               note;
    m_note->setText(note);
    m_close->setText(tr("Close"));
}

void NetworkCardTool::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}
