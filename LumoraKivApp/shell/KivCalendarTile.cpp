/*
 * Formats a date fixed at construction as a short upper-cased weekday and a bare day number, such
 * as "5".
 */
#include "LumoraKivApp/shell/KivCalendarTile.hpp"

KivCalendarTile::KivCalendarTile(QObject *parent) : QObject(parent), m_date(QDate::currentDate()) {}

QString KivCalendarTile::weekday(QDate date, const QLocale &locale) {
    return locale.dayName(date.dayOfWeek(), QLocale::ShortFormat).toUpper();
}

QString KivCalendarTile::day(QDate date) { return QString::number(date.day()); }
