#pragma once
// What the calendar tile shows: today's short weekday, upper-cased, over the day of the month,
// read once when the tile is made (nothing renews it at midnight). Main thread only.
#include <QDate>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QString>

class KivCalendarTile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString weekday READ weekday CONSTANT)
    Q_PROPERTY(QString day READ day CONSTANT)

  public:
    explicit KivCalendarTile(QObject *parent = nullptr);

    static QString weekday(QDate date, const QLocale &locale);
    // Plain decimal digits, no leading zero.
    static QString day(QDate date);

    QString weekday() const { return weekday(m_date, QLocale()); }
    QString day() const { return day(m_date); }

  private:
    QDate m_date;
};
