/*
 * A contact picker row: a picker item that carries the contact's oid.
 */
#include "FLContactItem.h"

FLContactItem::FLContactItem(const QString &text, const QFont &font) : FLPickerItem(text, font) {}

FLContactItem::~FLContactItem() = default;
