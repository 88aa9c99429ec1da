#!/usr/bin/env python3
"""Writes Date_Cases.inc: the date built-ins' expected answers, worked out with Python's datetime
rather than the C library the runner uses. Local time is a fixed zone five and a half hours ahead of
UTC (the test sets TZ to the same zone), so local and UTC fields differ in hour, minute and, near
midnight, the day. Run it from anywhere; it writes beside itself."""

import calendar
import datetime as dt
import os

UTC = dt.timezone.utc
LOCAL = dt.timezone(dt.timedelta(hours=5, minutes=30))
EPOCH = dt.datetime(1970, 1, 1, tzinfo=UTC)
ZONES = {"L": LOCAL, "U": UTC}


def seconds_of(moment):
    return int((moment - EPOCH).total_seconds())


def datetime_of(seconds):
    # The runner's datetime: days since 30 December 1899, half a second in so the way back is exact.
    return (seconds + 0.5) / 86400 + 25569


def normalised(year, month0, day, hour=0, minute=0, second=0, zone=UTC):
    # Out-of-range fields carried over as the calendar does: month 12 is January of the next year,
    # day 0 the last day of the month before.
    year += month0 // 12
    month0 %= 12
    first = dt.datetime(year, month0 + 1, 1, tzinfo=zone)
    return first + dt.timedelta(days=day - 1, hours=hour, minutes=minute, seconds=second)


rows = []


def row(zone, builtin, args, expected, note):
    rows.append((zone, builtin, args, expected, note))


def fields_rows(seconds, note):
    for zone, tz in ZONES.items():
        m = dt.datetime.fromtimestamp(seconds, tz)
        yday = m.timetuple().tm_yday
        d = datetime_of(seconds)
        where = f"{note}, {'local' if zone == 'L' else 'UTC'}"
        row(zone, "date_get_year", [d], m.year, where)
        row(zone, "date_get_month", [d], m.month, where)
        row(zone, "date_get_day", [d], m.day, where)
        row(zone, "date_get_hour", [d], m.hour, where)
        row(zone, "date_get_minute", [d], m.minute, where)
        row(zone, "date_get_second", [d], m.second, where)
        row(zone, "date_get_weekday", [d], (m.weekday() + 1) % 7, where)
        row(zone, "date_get_week", [d], yday // 7, where)
        row(zone, "date_get_day_of_year", [d], yday, where)
        row(zone, "date_get_hour_of_year", [d], (yday - 1) * 24 + m.hour, where)
        row(zone, "date_get_minute_of_year", [d], ((yday - 1) * 24 + m.hour) * 60 + m.minute, where)
        row(zone, "date_get_second_of_year", [d], (((yday - 1) * 24 + m.hour) * 60 + m.minute) * 60 + m.second, where)
        row(zone, "date_days_in_month", [d], calendar.monthrange(m.year, m.month)[1], where)
        row(zone, "date_days_in_year", [d], 366 if calendar.isleap(m.year) else 365, where)
        row(zone, "date_leap_year", [d], 1 if calendar.isleap(m.year) else 0, where)


def instant(*fields):
    return seconds_of(dt.datetime(*fields, tzinfo=UTC))


# Parts, in both zones: the epoch, leap days, first and last days of months, the turn of the year
# (local time already in the next year), week boundaries and a far date.
for fields, note in [
    ((1970, 1, 1, 0, 0, 0), "the epoch"),
    ((2024, 2, 29, 12, 30, 45), "a leap day"),
    ((2023, 2, 28, 23, 59, 59), "the last day of a short February"),
    ((2000, 2, 15, 6, 0, 0), "February of a leap century"),
    ((2100, 2, 15, 6, 0, 0), "February of a century that is not leap"),
    ((2024, 12, 31, 20, 0, 0), "New Year's Eve, local time already in January"),
    ((2024, 1, 6, 12, 0, 0), "the last day of week 0"),
    ((2024, 1, 7, 12, 0, 0), "the first day of week 1"),
    ((2023, 12, 31, 12, 0, 0), "the last day of a common year"),
    ((2024, 4, 30, 18, 29, 59), "the last second of April in local time"),
    ((2024, 4, 30, 18, 30, 0), "the first second of May in local time"),
    ((2038, 1, 19, 3, 14, 8), "past the 32-bit second count"),
    ((2999, 12, 31, 23, 59, 59), "a far date"),
]:
    fields_rows(instant(*fields), note)

# Creation in both zones, with fields carried over as the calendar normalises them.
for fields, note in [
    ((2024, 2, 29, 12, 30, 45), "a leap day"),
    ((2024, 2, 30, 0, 0, 0), "30 February becomes 1 March"),
    ((2023, 2, 29, 0, 0, 0), "29 February of a common year becomes 1 March"),
    ((2024, 13, 1, 0, 0, 0), "month 13 is January of the next year"),
    ((2024, 3, 0, 0, 0, 0), "day 0 is the last day of February"),
    ((2024, 1, 1, 24, 60, 60), "hour 24, minute 60 and second 60 carry over"),
    ((1970, 1, 1, 12, 0, 0), "noon on the first day"),
]:
    year, month, day, hour, minute, second = fields
    for zone, tz in ZONES.items():
        moment = normalised(year, month - 1, day, hour, minute, second, tz)
        row(zone, "date_create_datetime", list(fields), datetime_of(seconds_of(moment)), note)

# Validity: the calendar's own limits and nothing before 1970.
for fields, valid, note in [
    ((2024, 2, 29, 23, 59, 59), 1, "a leap day"),
    ((2023, 2, 29, 0, 0, 0), 0, "no leap day in a common year"),
    ((2000, 2, 29, 0, 0, 0), 1, "a leap century"),
    ((2100, 2, 29, 0, 0, 0), 0, "a century that is not leap"),
    ((2024, 2, 30, 0, 0, 0), 0, "30 February"),
    ((2024, 4, 31, 0, 0, 0), 0, "31 April"),
    ((2024, 12, 31, 0, 0, 0), 1, "31 December"),
    ((2024, 13, 1, 0, 0, 0), 0, "month 13"),
    ((2024, 0, 1, 0, 0, 0), 0, "month 0"),
    ((2024, 1, 0, 0, 0, 0), 0, "day 0"),
    ((2024, 1, 1, 24, 0, 0), 0, "hour 24"),
    ((2024, 1, 1, 0, 60, 0), 0, "minute 60"),
    ((2024, 1, 1, 0, 0, 60), 0, "second 60"),
    ((2024, 1, 1, 0, 0, -1), 0, "a negative second"),
    ((1970, 1, 1, 0, 0, 0), 1, "the epoch"),
    ((1969, 12, 31, 23, 59, 59), 0, "before 1970"),
    ((-1, 1, 1, 0, 0, 0), 0, "a negative year"),
]:
    row("U", "date_valid_datetime", list(fields), valid, note)

# Additions: always in UTC fields, whatever the switch says.
for builtin, fields, amount, note in [
    ("date_inc_year", (2024, 2, 29, 10, 0, 0), 1, "a leap day plus a year is 1 March"),
    ("date_inc_year", (2024, 2, 29, 10, 0, 0), 4, "a leap day plus four years"),
    ("date_inc_year", (2024, 6, 1, 0, 0, 0), -54, "back to 1970"),
    ("date_inc_month", (2024, 1, 31, 8, 0, 0), 1, "31 January plus a month is 2 March"),
    ("date_inc_month", (2023, 1, 31, 8, 0, 0), 1, "and 3 March in a common year"),
    ("date_inc_month", (2024, 11, 15, 0, 0, 0), 14, "across two years"),
    ("date_inc_month", (2024, 3, 31, 0, 0, 0), -1, "31 March minus a month is 2 March"),
    ("date_inc_week", (2024, 2, 26, 12, 0, 0), 1, "across a leap day"),
    ("date_inc_week", (2024, 1, 3, 12, 0, 0), -1, "back into the last year"),
    ("date_inc_day", (2024, 2, 28, 23, 0, 0), 1, "onto a leap day"),
    ("date_inc_day", (2024, 1, 1, 0, 0, 0), 366, "a leap year ahead"),
    ("date_inc_hour", (2024, 12, 31, 23, 0, 0), 1, "into the new year"),
    ("date_inc_hour", (2024, 3, 1, 0, 0, 0), -1, "back onto the leap day"),
    ("date_inc_minute", (2024, 1, 1, 23, 59, 0), 1, "past midnight"),
    ("date_inc_minute", (2024, 1, 1, 0, 0, 0), 100000, "many minutes"),
    ("date_inc_second", (2024, 6, 30, 23, 59, 59), 1, "past the end of June"),
    ("date_inc_second", (2024, 1, 1, 0, 0, 0), -86401, "back past a whole day"),
]:
    year, month, day, hour, minute, second = fields
    start = dt.datetime(*fields, tzinfo=UTC)
    if builtin == "date_inc_year":
        moved = normalised(year + amount, month - 1, day, hour, minute, second)
    elif builtin == "date_inc_month":
        moved = normalised(year, month - 1 + amount, day, hour, minute, second)
    else:
        unit = {"date_inc_week": "weeks", "date_inc_day": "days", "date_inc_hour": "hours",
                "date_inc_minute": "minutes", "date_inc_second": "seconds"}[builtin]
        moved = start + dt.timedelta(**{unit: amount})
    for zone in ZONES:
        row(zone, builtin, [datetime_of(seconds_of(start)), amount], datetime_of(seconds_of(moved)), note)

# Differences between two instants given by their fields.
a = dt.datetime(2024, 2, 1, 6, 0, 0, tzinfo=UTC)
b = dt.datetime(2024, 3, 1, 18, 0, 0, tzinfo=UTC)
days = (b - a).total_seconds() / 86400
da, db = datetime_of(seconds_of(a)), datetime_of(seconds_of(b))
for builtin, scale in [("date_year_span", 1 / 365.25), ("date_month_span", 12 / 365.25), ("date_week_span", 1 / 7),
                       ("date_day_span", 1), ("date_hour_span", 24), ("date_minute_span", 1440),
                       ("date_second_span", 86400)]:
    row("U", builtin, [db, da], days * scale, "1 February 06:00 to 1 March 18:00 2024")
    row("U", builtin, [da, db], days * scale, "the same, the other way round")

# Dates before 1970 UTC have no fields: each built-in gives its failure value.
for d, note in [(25568.5, "noon on the last day of 1969"), (0.0, "the last day of 1899"), (-1e300, "far before")]:
    for zone in ZONES:
        for builtin, failure in [("date_get_year", -1), ("date_get_month", -1), ("date_get_day", -1),
                                 ("date_get_hour", -1), ("date_get_minute", -1), ("date_get_second", -1),
                                 ("date_get_weekday", -1), ("date_get_week", -1), ("date_get_day_of_year", 0),
                                 ("date_get_hour_of_year", 0), ("date_get_minute_of_year", 0),
                                 ("date_get_second_of_year", 0), ("date_days_in_month", 0),
                                 ("date_days_in_year", 365), ("date_leap_year", 0), ("date_is_today", 0)]:
            row(zone, builtin, [d], failure, note)
        row(zone, "date_inc_day", [d, 1], -1, note)

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "Date_Cases.inc"), "w") as out:
    out.write("// Written by date_cases.py: edit that and run it again.\n")
    out.write("// {zone, built-in, arguments, expected, what the case shows}; zone 'L' local (UTC+05:30), 'U' UTC.\n")
    for zone, builtin, args, expected, note in rows:
        arguments = ", ".join(repr(float(x)) for x in args)
        out.write(f'{{\'{zone}\', "{builtin}", {{{arguments}}}, {float(expected)!r}, "{note}"}},\n')
print(f"{len(rows)} cases")
