// Singly linked list.
#include "core/list.h"

#include "core/mem.h"

#include <stddef.h>

List *List_New(void)
{
    List *list = (List *)Mem_Calloc(1, sizeof(List));
    if (!list) return NULL;
    list->object = NULL;
    list->next = NULL;
    return list;
}

// Puts the new cell in front, so adding takes the same time at any length. When memory runs out
// the list stays as it was and the caller is not told.
void List_AddObject(List *list, void *object)
{
    if (!list) return;
    ListNode *node = (ListNode *)Mem_Alloc(sizeof(ListNode));
    if (!node) return;
    node->object = object;
    node->next = list->next;
    list->next = node;
}

int List_RemoveObject(List *list, void *object)
{
    if (!list) return 0;
    // link points at the pointer that leads to node, so the header's next and a cell's next are
    // changed the same way. Only the newest match goes; older duplicates stay.
    ListNode **link = &list->next;
    for (ListNode *node = list->next; node; node = node->next) {
        if (node->object == object) {
            *link = node->next;
            Mem_Free(node);
            return 1;
        }
        link = &node->next;
    }
    return 0;
}

// Last means last added: this takes the cell at the front. NULL means an empty list or a stored
// NULL object.
void *List_RemoveLastObject(List *list)
{
    if (!list || !list->next) return NULL;
    ListNode *node = list->next;
    void *object = node->object;
    list->next = node->next;
    Mem_Free(node);
    return object;
}

// Takes the oldest object, which sits at the far end, so the whole chain is walked. With A, B and
// C added in that order it returns A.
void *List_RemoveFirstObject(List *list)
{
    if (!list || !list->next) return NULL;
    ListNode **link = &list->next;
    while ((*link)->next) link = &(*link)->next;
    ListNode *node = *link;
    void *object = node->object;
    *link = NULL;
    Mem_Free(node);
    return object;
}

int List_Count(const List *list)
{
    if (!list) return 0;
    int count = 0;
    for (const ListNode *node = list->next; node; node = node->next) count++;
    return count;
}

int List_IndexOf(const List *list, const void *object)
{
    if (!list) return -1;
    int index = 0;
    for (const ListNode *node = list->next; node; node = node->next, index++)
        if (node->object == object) return index;
    return -1;
}

void *List_ObjectAt(const List *list, int index)
{
    if (!list || index < 0) return NULL;
    const ListNode *node = list->next;
    while (node && index > 0) {
        node = node->next;
        index--;
    }
    return node ? node->object : NULL;
}

void List_Free(List *list)
{
    if (!list) return;
    ListNode *node = list->next;
    while (node) {
        // next is read before the free, since the cell is gone after it.
        ListNode *next = node->next;
        Mem_Free(node);
        node = next;
    }
    Mem_Free(list);
}
