#include "TransformationParam.h"

TransformationParam::TransformationParam() : QObject(nullptr) {}

TransformationParam::TransformationParam(QObject *) : QObject(nullptr) {}

TransformationParam::~TransformationParam() = default;
