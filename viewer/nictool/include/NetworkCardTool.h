#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

// The network-card tool started beside Morvane: lists the host's network
// interfaces (name, MAC, IPv4 addresses with their masks, MTU and link
// state) with the card it was asked about selected. It only shows them; the
// host's settings are changed with the system's own tools.
class NetworkCardTool : public QWidget {
    Q_OBJECT
public:
    struct Interface {
        QString name;
        QString mac;
        // "address/mask" of every IPv4 address.
        QStringList ipv4;
        int mtu = 0;
        bool up = false;
        bool running = false;
    };
    // "-l 0" English, "-l 1" Chinese; "-n <card>" the card to select (may
    // be empty). error names an argument the tool does not know.
    struct Options {
        int language = 0;
        QString cardId;
        QString error;
    };

    static Options parseArguments(const QStringList& arguments);
    static QList<Interface> hostInterfaces();

    NetworkCardTool(const QList<Interface>& interfaces, const QString& cardId, QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    // The row of the card asked for, -1 when it is not an interface here.
    int selectedRow() const;
    QString noteText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QString linkText(const Interface& i) const;

    QList<Interface> m_interfaces;
    QString m_cardId;
    int m_cardRow = -1;
    QLabel* m_title = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_close = nullptr;
};
