// Balanced binary tree.
#include "core/btree.h"

#include "core/mem.h"

#include <stddef.h>

static int32_t BTree_Height(const BTreeNode *node)
{
    if (!node) return 0;
    return 1 + (node->leftDepth > node->rightDepth ? node->leftDepth : node->rightDepth);
}

// Step 3: from `child`'s parent upwards, sets the depth of the side that
// leads to the changed child; stops when a depth keeps its value or the
// root has been updated.
static void BTree_UpdateDepths(BTreeNode *child)
{
    for (BTreeNode *node = child->parent; node; child = node, node = node->parent) {
        int32_t depth = BTree_Height(child);
        int32_t *side = node->left == child ? &node->leftDepth : &node->rightDepth;
        if (*side == depth) return;
        *side = depth;
    }
}

// The three-node zig-zag: no left child, a right child without a right
// child whose left child has no children; or the mirror.
static bool BTree_IsZigZag(const BTreeNode *node)
{
    const BTreeNode *r = node->right;
    if (!node->left && r && !r->right && r->left && !r->left->left && !r->left->right)
        return true;
    const BTreeNode *l = node->left;
    if (!node->right && l && !l->left && l->right && !l->right->left && !l->right->right)
        return true;
    return false;
}

// Puts `child` where `node` hung from its parent (or makes it parentless).
static void BTree_Replace(BTreeNode *node, BTreeNode *child)
{
    BTreeNode *parent = node->parent;
    child->parent = parent;
    if (parent) {
        if (parent->left == node) parent->left = child;
        else parent->right = child;
    }
}

// Rotation towards the left: the right child takes the node's place, the
// node becomes its left child and adopts the child's former left subtree.
static void BTree_RotateLeft(BTreeNode *node)
{
    BTreeNode *child = node->right;
    BTreeNode *adopted = child->left;
    int32_t adoptedDepth = child->leftDepth;

    BTree_Replace(node, child);
    node->right = adopted;
    node->rightDepth = adoptedDepth;
    if (adopted) adopted->parent = node;
    child->left = node;
    node->parent = child;
    child->leftDepth = BTree_Height(node);
    BTree_UpdateDepths(child);
}

// The mirror rotation towards the right.
static void BTree_RotateRight(BTreeNode *node)
{
    BTreeNode *child = node->left;
    BTreeNode *adopted = child->right;
    int32_t adoptedDepth = child->rightDepth;

    BTree_Replace(node, child);
    node->left = adopted;
    node->leftDepth = adoptedDepth;
    if (adopted) adopted->parent = node;
    child->right = node;
    node->parent = child;
    child->rightDepth = BTree_Height(node);
    BTree_UpdateDepths(child);
}

BTree *BTree_New(BTreeCompareFn compare)
{
    BTree *tree = (BTree *)Mem_Calloc(1, sizeof(BTree));
    if (!tree) return NULL;
    tree->compare = compare;
    tree->root = NULL;
    return tree;
}

int BTree_Add(BTree *tree, void *object)
{
    if (!tree || !tree->compare) return -1;
    BTreeNode *leaf = (BTreeNode *)Mem_Calloc(1, sizeof(BTreeNode));
    if (!leaf) return -1;
    leaf->object = object;

    // Step 1.
    if (!tree->root) {
        tree->root = leaf;
        return 0;
    }

    // Step 2: below goes left, equal or above goes right.
    BTreeNode *node = tree->root;
    for (;;) {
        if (tree->compare(object, node->object) < 0) {
            if (!node->left) {
                node->left = leaf;
                break;
            }
            node = node->left;
        } else {
            if (!node->right) {
                node->right = leaf;
                break;
            }
            node = node->right;
        }
    }
    leaf->parent = node;

    // Step 3.
    BTree_UpdateDepths(leaf);

    // Step 4.
    int corrections = 0;
    BTreeNode *last = node;
    while (node && corrections < BTREE_MAX_CORRECTIONS) {
        last = node;
        int32_t diff = node->rightDepth - node->leftDepth;
        if (diff > -2 && diff < 2) {
            node = node->parent;
            continue;
        }
        corrections++;
        bool zigzag = BTree_IsZigZag(node);
        if (node->rightDepth >= node->leftDepth) BTree_RotateLeft(node);
        else BTree_RotateRight(node);
        if (zigzag) break;
        // Look at the same node again, now one level lower.
    }

    // Step 5.
    while (last->parent) last = last->parent;
    tree->root = last;
    return 0;
}

BTreeNode *BTree_Next(const BTree *tree, BTreeNode *node)
{
    if (!tree) return NULL;
    if (!node) {
        node = tree->root;
        if (!node) return NULL;
        while (node->left) node = node->left;
        return node;
    }
    if (node->right) {
        node = node->right;
        while (node->left) node = node->left;
        return node;
    }
    BTreeNode *parent = node->parent;
    while (parent && parent->right == node) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

void BTree_FreeNodes(BTreeNode *node)
{
    if (!node) return;
    BTree_FreeNodes(node->left);
    BTree_FreeNodes(node->right);
    Mem_Free(node);
}

void BTree_FreeNodesAndObjects(BTreeNode *node)
{
    if (!node) return;
    BTree_FreeNodesAndObjects(node->left);
    BTree_FreeNodesAndObjects(node->right);
    Mem_Free(node->object);
    Mem_Free(node);
}

void BTree_Free(BTree *tree)
{
    if (!tree) return;
    BTree_FreeNodes(tree->root);
    Mem_Free(tree);
}

void BTree_FreeAll(BTree *tree)
{
    if (!tree) return;
    BTree_FreeNodesAndObjects(tree->root);
    Mem_Free(tree);
}
