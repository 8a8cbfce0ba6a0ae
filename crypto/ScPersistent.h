// The assignable base of the certificate data classes: Assign copies another object's data into this one,
// and an object that cannot take the source raises EConvertError "Can not assign <source> to <dest>".
#pragma once

#include "Shared/Exceptions.h"

#include <string>

class TPersistent {
public:
    TPersistent() = default;
    virtual ~TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;

    virtual const char* ClassName() const { return "TPersistent"; }

    // Lets the source copy itself into this object; raises when it cannot (or Source is nullptr).
    virtual void Assign(const TPersistent* Source)
    {
        if (Source)
            Source->AssignTo(this);
        else
            AssignError(nullptr);
    }

protected:
    // Copies this object into Dest; the base class knows no destination.
    virtual void AssignTo(TPersistent* Dest) const
    {
        if (Dest)
            Dest->AssignError(this);
        else
            throw EConvertError(std::string("Can not assign ") + ClassName() + " to nil");
    }

    void AssignError(const TPersistent* Source) const
    {
        throw EConvertError(std::string("Can not assign ") + (Source ? Source->ClassName() : "nil") + " to " +
                            ClassName());
    }
};

// A persistent object that may have an owner. Ownership of objects is expressed with std::unique_ptr
// where they are held; the owner here is only remembered.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr) : owner_(AOwner) {}
    const char* ClassName() const override { return "TComponent"; }
    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
};
