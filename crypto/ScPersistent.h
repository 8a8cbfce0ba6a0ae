// The assignable base of the certificate data classes: Assign copies another object's data into this one,
// and an object that cannot take the source raises EConvertError "Can not assign <source> to <dest>".
#pragma once

#include "Shared/Exceptions.h"

#include <cstddef>
#include <string>
#include <vector>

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

// What a notification reports about a component.
enum class TOperation { opInsert, opRemove };

// A persistent object that may have an owner. Ownership of objects is expressed with std::unique_ptr
// where they are held; the owner here is only remembered.
//
// Free notification: a component that keeps a pointer to another one registers with FreeNotification
// and has its Notification(other, opRemove) called when the other one is destroyed, so that it can drop
// the pointer. The link goes both ways: whichever of the two goes first tells the other.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr) : owner_(AOwner) {}
    ~TComponent() override
    {
        destroying_ = true;
        while (!freeNotifies_.empty()) {
            TComponent* other = freeNotifies_.back();
            freeNotifies_.pop_back();
            other->Unlink(this);
            other->Notification(this, TOperation::opRemove);
        }
    }
    const char* ClassName() const override { return "TComponent"; }
    TComponent* Owner() const { return owner_; }
    // True while the destructor runs.
    bool Destroying() const { return destroying_; }

    // AComponent is told when this component is destroyed (and this one when AComponent is).
    void FreeNotification(TComponent* AComponent)
    {
        if (!AComponent || AComponent == this)
            return;
        Link(AComponent);
        AComponent->Link(this);
    }
    void RemoveFreeNotification(TComponent* AComponent)
    {
        if (!AComponent || AComponent == this)
            return;
        Unlink(AComponent);
        AComponent->Unlink(this);
    }

protected:
    virtual void Notification(TComponent* /*AComponent*/, TOperation /*Operation*/) {}

private:
    void Link(TComponent* c)
    {
        for (TComponent* x : freeNotifies_)
            if (x == c)
                return;
        freeNotifies_.push_back(c);
    }
    void Unlink(TComponent* c)
    {
        for (std::size_t i = 0; i < freeNotifies_.size(); ++i)
            if (freeNotifies_[i] == c) {
                freeNotifies_.erase(freeNotifies_.begin() + std::ptrdiff_t(i));
                return;
            }
    }

    TComponent* owner_;
    std::vector<TComponent*> freeNotifies_;
    bool destroying_ = false;
};
