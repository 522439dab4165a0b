// The certificate manager's word list.
#include "ssl/certwordlist.h"

#include <stdlib.h>

// Keeps words in a doubly linked chain of heap nodes, with both ends, a count and a cursor in one
// list block. Appending links at the tail; finding and removing share one scan from the front, so
// among equal words the earliest is taken. The four cursor moves go through one helper, which
// changes nothing when there is no node to move to. A list lives from CertWordList_Create to
// CertWordList_Free, which releases its nodes too.
void CertWordList_Message(const char *)
{
}

CertWordList *CertWordList_Create(void)
{
    // Zeroed memory is already a valid empty list: null ends, no cursor, count 0.
    CertWordList *list = (CertWordList *)calloc(1, sizeof *list);
    if (!list) CertWordList_Message("Out of Memory\n");
    return list;
}

void CertWordList_Free(CertWordList *list)
{
    if (!list) return;
    CertWordNode *node = list->first;
    while (node) {
        // The link is read before the free, as the node is gone afterwards.
        CertWordNode *next = node->next;
        free(node);
        node = next;
    }
    free(list);
}

int CertWordList_Append(CertWordList *list, uintptr_t word)
{
    if (!list) return 0;
    CertWordNode *node = (CertWordNode *)calloc(1, sizeof *node);
    if (!node) {
        CertWordList_Message("Out of Memory\n");
        return 0;
    }
    node->word = word;
    node->prev = list->last;
    // In an empty list last is null, so the new node becomes first as well.
    if (list->last) list->last->next = node;
    else list->first = node;
    list->last = node;
    list->count++;
    return 1;
}

static CertWordNode *FindNode(const CertWordList *list, uintptr_t word)
{
    for (CertWordNode *node = list ? list->first : nullptr; node; node = node->next)
        if (node->word == word) return node;
    return nullptr;
}

int CertWordList_Find(CertWordList *list, uintptr_t word)
{
    CertWordNode *node = FindNode(list, word);
    if (!node) return 0;
    list->cursor = node;
    return 1;
}

int CertWordList_Remove(CertWordList *list, uintptr_t word)
{
    CertWordNode *node = FindNode(list, word);
    if (!node) return 0;
    // The cursor must leave the node before it is freed. Removing C from A, B, C with the cursor
    // on C puts it on B; removing a sole node leaves it null.
    if (list->cursor == node) list->cursor = node->next ? node->next : node->prev;
    if (node->prev) node->prev->next = node->next;
    else list->first = node->next;
    if (node->next) node->next->prev = node->prev;
    else list->last = node->prev;
    list->count--;
    free(node);
    return 1;
}

static int MoveTo(CertWordList *list, CertWordNode *node, uintptr_t *word)
{
    if (!node) return 0;
    list->cursor = node;
    if (word) *word = node->word;
    return 1;
}

int CertWordList_First(CertWordList *list, uintptr_t *word)
{
    return list ? MoveTo(list, list->first, word) : 0;
}

int CertWordList_Last(CertWordList *list, uintptr_t *word)
{
    return list ? MoveTo(list, list->last, word) : 0;
}

int CertWordList_Next(CertWordList *list, uintptr_t *word)
{
    if (!list) return 0;
    return MoveTo(list, list->cursor ? list->cursor->next : list->first, word);
}

int CertWordList_Previous(CertWordList *list, uintptr_t *word)
{
    if (!list) return 0;
    return MoveTo(list, list->cursor ? list->cursor->prev : list->last, word);
}

size_t CertWordList_Count(const CertWordList *list)
{
    return list ? list->count : 0;
}

int CertWordList_At(const CertWordList *list, size_t position, uintptr_t *word)
{
    // With count 3, position 2 takes two steps and position 3 is refused, so the walk below never
    // meets a null node.
    if (!list || position >= list->count) return 0;
    CertWordNode *node = list->first;
    while (position--) node = node->next;
    if (word) *word = node->word;
    return 1;
}
