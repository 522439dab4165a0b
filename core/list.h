// Singly linked list: a header cell followed by the object
// cells, newest first, so index 0 is always the newest object. The objects
// belong to the caller.
#ifndef CORVEX_CORE_LIST_H
#define CORVEX_CORE_LIST_H

struct ListNode {
    void *object;
    ListNode *next;
};

// The header cell; its object is not used.
struct List {
    void *object;
    ListNode *next;
};

List *List_New(void);
void List_AddObject(List *list, void *object);
int List_RemoveObject(List *list, void *object);
void *List_RemoveLastObject(List *list);
void *List_RemoveFirstObject(List *list);
int List_Count(const List *list);
int List_IndexOf(const List *list, const void *object);
void *List_ObjectAt(const List *list, int index);
void List_Free(List *list);

#endif
