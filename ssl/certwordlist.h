// A doubly linked list of words with a cursor, kept by the certificate
// manager as a general facility. The list holds the words only; what they
// point to stays with the caller.
#ifndef CORVEX_SSL_CERTWORDLIST_H
#define CORVEX_SSL_CERTWORDLIST_H

#include <stddef.h>
#include <stdint.h>

struct CertWordNode {
    CertWordNode *prev;
    uintptr_t word;
    CertWordNode *next;
};

struct CertWordList {
    CertWordNode *first;
    CertWordNode *last;
    CertWordNode *cursor; // null until a move or a find sets it
    size_t count;
};

// Null when memory is short.
CertWordList *CertWordList_Create(void);
// Null is ignored.
void CertWordList_Free(CertWordList *list);
// Adds the word at the end: 1, or 0 (null list, no memory). The cursor
// does not move.
int CertWordList_Append(CertWordList *list, uintptr_t word);
// The first element holding the word becomes the cursor: 1, else 0 and
// the cursor stays.
int CertWordList_Find(CertWordList *list, uintptr_t word);
// Removes the first element holding the word: 1, else 0. A cursor on it
// moves to the next element, or to the previous one at the end.
int CertWordList_Remove(CertWordList *list, uintptr_t word);
// Cursor moves: 1 with the word at the new cursor (word may be null), or 0
// when there is no such element; the cursor then stays where it was. Next
// and Previous without a cursor start at the first and the last element.
int CertWordList_First(CertWordList *list, uintptr_t *word);
int CertWordList_Last(CertWordList *list, uintptr_t *word);
int CertWordList_Next(CertWordList *list, uintptr_t *word);
int CertWordList_Previous(CertWordList *list, uintptr_t *word);
// 0 for null.
size_t CertWordList_Count(const CertWordList *list);
// The word at a position counted from 0: 1, or 0 past the end. The cursor
// does not move.
int CertWordList_At(const CertWordList *list, size_t position, uintptr_t *word);
// Where the facility's allocation failures are told; it shows nothing.
void CertWordList_Message(const char *text);

#endif
