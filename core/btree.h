// Balanced binary tree: keeps objects sorted by a compare
// function, equal objects in insertion order, balanced by single rotations.
// The objects belong to the caller (BTree_FreeAll frees them with Mem_Free).
//
// Single rotations cannot repair an insertion point deep inside the tree that
// keeps receiving objects: many thousands of objects that compare equal to a
// few keys (20 keys, 100,000 objects) grow the height roughly linearly.
// Listings with distinct or mostly distinct keys, sorted or not, stay within
// about twice the height of a perfect tree.
#ifndef CORVEX_CORE_BTREE_H
#define CORVEX_CORE_BTREE_H

#include <stdint.h>

// Negative, zero or positive as the first object sorts below, with or
// above the second.
typedef int (*BTreeCompareFn)(const void *a, const void *b);

// A depth is the height of that child's subtree counted in nodes: 0 for no
// child, 1 for a leaf.
struct BTreeNode {
    void *object;
    BTreeNode *parent;
    BTreeNode *left;
    int32_t leftDepth;
    BTreeNode *right;
    int32_t rightDepth;
};

struct BTree {
    BTreeCompareFn compare;
    BTreeNode *root;
};

enum { BTREE_MAX_CORRECTIONS = 7 }; // rotations per insertion at most

BTree *BTree_New(BTreeCompareFn compare);
int BTree_Add(BTree *tree, void *object);
BTreeNode *BTree_Next(const BTree *tree, BTreeNode *node);
void BTree_Free(BTree *tree);
void BTree_FreeAll(BTree *tree);

// The recursive part of BTree_Free and BTree_FreeAll (left before right).
void BTree_FreeNodes(BTreeNode *node);
void BTree_FreeNodesAndObjects(BTreeNode *node);

#endif
