#pragma once

// One item of the device's PIM store (see PimStore) as read from its file: a contact, an
// appointment or a task. Which fields mean something depends on the folder; the others
// keep their defaults. Dates are the store's date numbers: days since 30 December 1899 in
// local time, the time of day as the fraction.

#include <memory>
#include <string>

struct PimItem
{
    int oid = 0;          // the object id: the file's name
    int folder = 0;       // PimStore::Calendar, Contacts or Tasks
    bool readable = false; // false when the file did not parse: the item cannot be got

    // Contacts.
    std::string fileAs;    // the display name (FN)
    std::string firstName; // given name (N, second part)
    std::string lastName;  // family name (N, first part)
    std::string mobile;    // the first TEL of TYPE=CELL
    std::string home;      // the first TEL of TYPE=HOME
    std::string home2;     // the second TEL of TYPE=HOME
    std::string business;  // the first TEL of TYPE=WORK
    std::string business2; // the second TEL of TYPE=WORK
    std::string picture;   // PHOTO, decoded; empty when there is none

    // Appointments and tasks.
    std::string subject;   // SUMMARY
    bool hasStart = false; // DTSTART given
    double start = 0;      // DTSTART (tasks: the whole day)
    bool hasEnd = false;   // DTEND given, or made from DTSTART and DURATION
    double end = 0;        // DTEND
    bool hasDue = false;   // DUE given (tasks)
    double due = 0;        // DUE, the whole day
    bool recurring = false; // an RRULE is given (appointments)
    bool complete = false; // STATUS:COMPLETED (tasks)
    // A recurring appointment's file text, for its occurrences: shared by every copy of
    // the item, so that listing its occurrences does not copy it.
    std::shared_ptr<const std::string> source;
};
