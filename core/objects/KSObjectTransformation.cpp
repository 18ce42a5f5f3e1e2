#include "KSObjectTransformation.h"

KSObjectTransformation::KSObjectTransformation(KSObject *object) : QObject(nullptr), target(object) {}

KSObjectTransformation::~KSObjectTransformation() = default;
